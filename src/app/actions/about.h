// The About window: name, version, the experimental-software warning, the
// components this build ships with their licences, "Don't show at startup".
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "app/actions/dialogs.h"

namespace quillmoor {

struct LicenceRow {
  std::string component;
  std::string licence;
};

// What this build really ships, built into the executable (the same texts
// in both languages).
std::vector<LicenceRow> shipped_licence_rows();
// Services and data used online: none.
std::vector<LicenceRow> online_licence_rows();

// "v" and the three numbers of the version.
std::string about_version_line();

void licences_block(const std::vector<LicenceRow>& shipped, const std::vector<LicenceRow>& online);
// Saves the whole configuration in the frame the check box changes.
void about_window(DialogFrame& frame, AppConfig& config);

}  // namespace quillmoor
