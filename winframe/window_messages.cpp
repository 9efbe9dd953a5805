#include "winframe/window_messages.h"

namespace tovix::app {

QEvent::Type WindowMessage::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace tovix::app
