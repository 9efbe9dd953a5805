// `UM_STATUS` events (lParam): who asks the main sheet what about its polling.
#pragma once

namespace tovix::app {

inline constexpr int kStatusStartPolling = 0;  // pages, pipe: start polling
inline constexpr int kStatusPollBegins = 1;    // data-collection thread
inline constexpr int kStatusPollEnded = 2;     // data-collection thread: new data
inline constexpr int kStatusStopPolling = 3;   // pages, pipe: stop polling and wait
inline constexpr int kStatusThreadFailed = 4;  // data-collection thread: fatal error 30
inline constexpr int kStatusPipeRequest = 5;   // pipe thread: a request is pending

}  // namespace tovix::app
