/*
 * Sorts a free-form error text into a kind by searching it for known phrases, then gives the
 * heading for that kind. The phrase tables are tried in a fixed order and the first hit decides,
 * so a new or reworded back-end message needs a matching phrase here or it gets the general
 * heading.
 */
#include "pane_view/listing_error_heading.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "text/lang.h"

namespace quillmoor {

namespace {

// Letter case is folded byte by byte. The casts are needed because std::tolower is undefined for
// negative values, which a plain char holds for non-ASCII bytes where char is signed.
bool contains_nocase(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         }) != text.end();
}

// The array size in each table must equal its number of phrases: a leftover element would be an
// empty view, which std::search finds in any non-empty text, and every such error would then match
// that table.
template <size_t N>
bool any_of(std::string_view text, const std::array<std::string_view, N>& parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains_nocase(text, p); });
}

// Our back-ends' own texts (English and French), the SFTP status names and
// libcurl's and the system's wording of the same events.
constexpr std::array<std::string_view, 4> kTooLarge = {"is too large", "est trop grande", "trop volumineux",
                                                       "Limit exceeded"};
// Spellings are listed separately because only case is ignored: "time-out", "timed out" and
// "Timeout" do not match one another.
constexpr std::array<std::string_view, 6> kNoAnswer = {"time-out", "delai de", "timed out", "Timeout",
                                                       "did not answer", "sent nothing"};
constexpr std::array<std::string_view, 24> kLost = {
    "Connection lost", "No connection", "sender dropped", "Couldn't connect", "Failure when receiving data from the peer",
    "Failed sending data to the peer", "Server returned nothing", "Connection reset", "Connection closed",
    "Connection died", "disconnected", "Broken pipe", "partial file", "Socket error",
    // the remote back-ends' sentences for libcurl's failures
    "could not be reached or refused the connection", "injoignable ou a refuse la connexion",
    "closed the connection without answering", "ferme la connexion sans repondre",
    "ended before the whole file", "terminee avant la fin du fichier", "broke while receiving",
    "coupee pendant la reception", "broke while sending", "coupee pendant l'envoi"};
constexpr std::array<std::string_view, 8> kRefused = {"Permission denied", "Access denied", "Login denied",
                                                      "Operation not permitted", "HTTP 401", "HTTP 403",
                                                      "Acces refuse", "Permission refusee"};

}  // namespace

// The order settles texts that fit several tables. "Connection lost: timed out" is in both
// kNoAnswer and kLost and becomes NoAnswer; "Permission denied, connection closed" becomes
// ConnectionLost, since refusal is tested last.
ListingErrorKind listing_error_kind(std::string_view error) {
  if (any_of(error, kTooLarge)) return ListingErrorKind::AnswerTooLarge;
  if (any_of(error, kNoAnswer)) return ListingErrorKind::NoAnswer;
  if (any_of(error, kLost)) return ListingErrorKind::ConnectionLost;
  if (any_of(error, kRefused)) return ListingErrorKind::AccessRefused;
  return ListingErrorKind::Other;
}

const char* listing_error_heading(std::string_view error) {
  switch (listing_error_kind(error)) {
    case ListingErrorKind::AccessRefused: return tr("Access denied", "Acces refuse");
    case ListingErrorKind::ConnectionLost: return tr("Connection lost", "Connexion perdue");
    case ListingErrorKind::NoAnswer: return tr("No answer from the server", "Pas de reponse du serveur");
    case ListingErrorKind::AnswerTooLarge: return tr("Answer too large", "Reponse trop grande");
    // Other leaves the switch for the general heading below. Without a default label, compilers
    // that check enum switches can point out a kind added later.
    case ListingErrorKind::Other: break;
  }
  return tr("Cannot read this folder", "Impossible de lire ce dossier");
}

}  // namespace quillmoor
