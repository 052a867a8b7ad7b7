// Drains a job's channel like the interface does: every frame, without
// blocking, so the worker never has to wake a waiting reader per message.
#pragma once

#include <chrono>
#include <thread>

#include "quillops/channel.h"

template <class T, class F>
void drain_per_frame(quillops::Receiver<T>& rx, F on_message) {
  for (;;) {
    for (;;) {
      auto next = rx.try_recv();
      if (!next) {
        if (next.error == quillops::RecvError::Disconnected) return;
        break;
      }
      if (!on_message(*next.value)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
}
