// What the user reads when an SFTP server refuses a request: the request, the
// server path and the reason, never the protocol's bare status name (most
// servers answer every other refusal with a plain "Failure").
#pragma once

#include <string>
#include <string_view>

#include "remote/sftp_wire.h"

namespace quillmoor::sftp {

enum class Request { MakeFolder, RemoveFile, RemoveFolder, Rename, List, Download, Upload, LookUp };

// One sentence naming `request` of `path` and why it was refused; `to` is a
// rename's new path.
std::string refusal_text(Request request, std::string_view path, const Status& status, std::string_view to = {});

}  // namespace quillmoor::sftp
