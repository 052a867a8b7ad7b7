#include "app/app_state.h"

namespace quillmoor {

void AppState::quick_view() {}  // placeholder until the quick preview lands

}  // namespace quillmoor
