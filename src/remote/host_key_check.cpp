/*
 * Decides whether a server's key is accepted: the recorded keys are looked up first, the user is
 * asked only when the key is new or differs, and an accepted key is then written to the file.
 */
#include "remote/host_key_check.h"

#include "remote/known_hosts.h"
#include "remote/ssh_key_text.h"

namespace quillmoor {

bool SshHandler::check_server_key(std::string_view blob) const {
  auto algorithm = key_blob_algorithm(blob);
  if (!algorithm) return false;
  KnownHostsLookup found = known_hosts_lookup(known_hosts_file, known_hosts_name(host, port), blob);
  if (found.verdict == KnownHostsVerdict::Known) return true;
  if (found.verdict == KnownHostsVerdict::Failed) return false;
  if (!prompt || !*prompt) return false;
  HostKeyPrompt question;
  if (found.verdict == KnownHostsVerdict::Changed)
    question = host_key::ChangedKey{*algorithm, found.differing ? key_fingerprint(found.differing->blob) : "?",
                                    key_fingerprint(blob)};
  else
    question = host_key::NewKey{*algorithm, key_fingerprint(blob)};
  // The prompt answers true to refuse, so nothing is written on that path.
  if ((*prompt)(question)) return false;
  // A failure to write only means the key is asked about again next time.
  (void)remember_host_key(host, port, blob, known_hosts_file);
  return true;
}

}  // namespace quillmoor
