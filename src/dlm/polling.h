// DLM event polling: one poll, each record decoded and acknowledged at once so that the reader
// drops it. RF-SIM polling builds on the same walk.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "qelta.h"

namespace qelta::dlm {

constexpr uint32_t kAcknowledgeTimeoutMs = 1000;

// Whether a poll deletes each record from the reader as it decodes it (dlmPollingDLM) or leaves
// that to the caller, who stores the records first (qeltaDlmPollRecords).
enum class Acknowledge { EachRecord, None };

// dlmPollingDLM without its reserved and mode arguments (see qelta.h).
core::Status poll_records(uint32_t channel, uint32_t address, DlmPollRecord* records, int32_t* count,
                          uint32_t timeout_ms, Acknowledge acknowledge);

// dlmDelOntEvent (command 00) and dlmDelOneCard (command 05): a write with one data byte.
core::Status delete_record(uint32_t channel, uint32_t address, uint8_t command, uint8_t value, uint32_t timeout_ms);

}  // namespace qelta::dlm
