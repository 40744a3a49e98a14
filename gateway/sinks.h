// Sinks read the store after their cursor and move the cursor over what they delivered, so
// delivery is at least once across restarts; each event's "key" lets a consumer drop repeats.
//   stdout: one JSON document per line on standard output.
//   mqtt:   QoS 1 to qelta/<site>/<device>/event; the device's status, retained, to
//           qelta/<site>/<device>/status; the gateway's own, retained with a will, to
//           qelta/<site>/gateway/<id>/status.
#pragma once

#include "config.h"
#include "metrics.h"
#include "store.h"
#include "worker.h"

namespace qelta::gateway {

void run_stdout_sink(Store& store, Stopper& stopper);
void run_mqtt_sink(const Config& config, Store& store, Metrics& metrics, Stopper& stopper);

// The retained status document of a device.
std::string status_document(const DeviceState& device);

}  // namespace qelta::gateway
