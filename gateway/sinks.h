// Sinks read the store after their cursor and move the cursor over what they delivered, so
// delivery is at least once across restarts; each event's "key" lets a consumer drop repeats.
//   stdout: one JSON document per line on standard output.
//   mqtt:   QoS 1 to qelta/<site>/<device>/event; the device's status, retained, to
//           qelta/<site>/<device>/status; the gateway's own, retained with a will, to
//           qelta/<site>/gateway/<id>/status.
#pragma once

#include <memory>
#include <vector>

#include "clock.h"
#include "config.h"
#include "metrics.h"
#include "store.h"

namespace qelta::gateway {

class Sink {
 public:
  virtual ~Sink() = default;
  // The name of its cursor in the store and of its label in the metrics.
  virtual const char* name() const = 0;
  // Hands on what the store holds after its cursor until the stopper is stopped.
  virtual void run(Stopper& stopper) = 0;
};

// Every sink the configuration enables, in the order they are named in it: the one place
// where the configuration turns into sinks.
std::vector<std::unique_ptr<Sink>> make_sinks(const Config& config, Store& store, Metrics& metrics);

// The retained status document of a device.
std::string status_document(const DeviceState& device);

}  // namespace qelta::gateway
