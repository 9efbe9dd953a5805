/*
 * Reserves one Qt event type on first use for every WindowMessage.
 */
#include "winframe/window_messages.h"

namespace tovix::frame {

QEvent::Type WindowMessage::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace tovix::frame
