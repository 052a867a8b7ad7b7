// Opening a remote connection: on the caller's thread without questions
// (jobs, opening a remote file), or on a thread of its own for the
// connection form, which may be asked about an SSH server key.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "connect/connect_event.h"
#include "quillops/channel.h"
#include "remote/remote_model.h"

namespace quillmoor {

// Blocks until connected or failed. An SFTP server key that the known-hosts
// file does not hold is refused and the file is left alone.
std::expected<std::unique_ptr<RemoteBackend>, std::string> connect_remote(const RemoteConnection& connection,
                                                                          const ConnectOptions& options = {});

// Body of the form's connect thread: connects (asking `prompt` about SFTP
// keys), then sends exactly one Connected or Failed.
void remote_connect_thread(quillops::Sender<ConnectEvent> events, RemoteConnection connection,
                           HostKeyCallback prompt, ConnectOptions options = {});

// The form's host-key callback: sends the question as an event and waits for
// the answer (true refuses). A gone form, or a closed answer channel, refuses.
HostKeyCallback host_key_prompt_callback(quillops::Sender<ConnectEvent> events,
                                         quillops::Receiver<bool> answers);

// The interface's ends of one form connection attempt.
struct ConnectAttempt {
  quillops::Receiver<ConnectEvent> events;
  quillops::Sender<bool> host_key_answer;
};

// Creates both channels and starts remote_connect_thread on a detached
// thread; none when the system refuses a new thread.
std::expected<ConnectAttempt, std::string> start_connect_attempt(RemoteConnection connection,
                                                                 ConnectOptions options = {});

// "SFTP u@host:22" (never the password).
std::string remote_connection_description(const RemoteConnection& connection);
// One diagnostic-log line per attempt; `error` empty on success.
std::string remote_connection_log_text(const RemoteConnection& connection, const std::string* error);
void log_remote_connection(const RemoteConnection& connection, const std::string* error);

}  // namespace quillmoor
