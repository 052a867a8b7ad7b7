/*
 * Turns a refused SFTP request into one translated sentence for the user. The request picks the
 * opening words, the path follows, and the status picks the reason after the colon. Nothing is
 * kept between calls, so the text depends only on the arguments and on what tr returns.
 */
#include "remote/sftp_refusal.h"

#include <fmt/format.h>

#include "text/lang.h"
#include "text/text_format.h"

namespace quillmoor::sftp {

namespace {

constexpr uint32_t kStatusPermissionDenied = 3;
constexpr uint32_t kStatusFailure = 4;
constexpr uint32_t kStatusUnsupported = 8;

std::string what_failed(Request request) {
  switch (request) {
    case Request::MakeFolder: return tr("The server did not create the folder", "Le serveur n'a pas cree le dossier");
    case Request::RemoveFile: return tr("The server did not delete the file", "Le serveur n'a pas supprime le fichier");
    case Request::RemoveFolder:
      return tr("The server did not delete the folder", "Le serveur n'a pas supprime le dossier");
    case Request::Rename: return tr("The server did not rename", "Le serveur n'a pas renomme");
    case Request::List: return tr("The server did not list the folder", "Le serveur n'a pas liste le dossier");
    case Request::Download: return tr("The server did not send the file", "Le serveur n'a pas envoye le fichier");
    case Request::Upload: return tr("The server did not store the file", "Le serveur n'a pas enregistre le fichier");
    case Request::LookUp:
      return tr("The server did not say whether this name exists", "Le serveur n'a pas dit si ce nom existe");
  }
  // The switch has no default; only a value outside the enumerators gets here and yields an empty
  // opening.
  return {};
}

// The order of the tests matters: a missing file and a denied permission get our translated words
// even when the server sent a message; for other codes a message that differs from the status name
// wins.
std::string why(Request request, const Status& status) {
  if (status.code == kStatusNoSuchFile) return tr("it does not exist", "il n'existe pas");
  if (status.code == kStatusPermissionDenied) return tr("permission denied", "permission refusee");
  // A message of its own says more than the status name ("Failure: Failure").
  if (!status.message.empty() && status.message != status_name(status.code)) return one_line_text(status.message);
  // From here on the message is empty or only repeats the status name, so the code alone decides.
  if (status.code == kStatusUnsupported)
    return tr("the server does not support this request", "le serveur ne prend pas en charge cette demande");
  if (status.code == kStatusFailure) {
    // rmdir of a folder that still holds something is the usual refusal.
    if (request == Request::RemoveFolder) return tr("it may not be empty", "il n'est peut-etre pas vide");
    return tr("the server gives no reason", "le serveur ne donne pas de raison");
  }
  return status_name(status.code);
}

}  // namespace

// Example in English: RemoveFolder of "/a" with code 4 and no message gives "The server did not
// delete the folder /a: it may not be empty".
std::string refusal_text(Request request, std::string_view path, const Status& status, std::string_view to) {
  std::string what = fmt::format("{} {}", what_failed(request), one_line_text(path));
  // For requests other than Rename, `to` is ignored.
  if (request == Request::Rename) what += fmt::format(" {} {}", tr("to", "en"), one_line_text(to));
  // The separator is translated too, since French puts a space before the colon.
  return fmt::format("{}{}{}", what, tr(": ", " : "), why(request, status));
}

}  // namespace quillmoor::sftp
