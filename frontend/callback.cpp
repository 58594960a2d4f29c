// vexa::Callback: the calling program's event handler and the requests it posts to the
// engine through its record.
#include <string>

#include "vexa_records.h"

namespace vexa {

Callback::Callback() : impl(new Impl) {}

Callback::~Callback() { delete impl; }

void Callback::set(const std::string& op) {
  if (op == "new") {
    impl->new_wanted = true;
  } else if (op == "abort") {
    impl->abort_requested = true;
  } else if (op == "kill") {
    impl->kill_requested = true;
  } else if (op == "restart") {
    impl->restart_requested = true;
  } else {
    exit_with_message("Wrong operation " + op + ".");
  }
}

// Values are converted before any field changes, so a conversion that throws leaves the
// record as it was.
void Callback::set(const std::string& op, const std::string& value) {
  if (op == "new") {
    impl->new_wanted = value != "0";
  } else if (op == "hint") {
    impl->hint_enabled = value != "0";
  } else if (op == "alarm") {
    const double seconds = std::stod(value);
    impl->alarm_seconds = seconds;
    impl->alarm_armed = true;
  } else if (op == "batch_factor") {
    impl->batch_factor = std::stof(value);
  } else if (op == "annealing_factor") {
    impl->annealing_factor = std::stof(value);
  } else if (op == "search_cycles") {
    impl->search_cycles = value;
  } else {
    exit_with_message("Wrong callback set operation [" + op + "].");
  }
}

void Callback::set(const Sol& solution) {
  impl->given = solution;
  impl->solution_given = true;
}

const Sol& Callback::get() const { return impl->shown; }

}  // namespace vexa
