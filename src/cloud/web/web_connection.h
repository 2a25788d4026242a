// One container's way to the service: its web auth token file in the state
// directory and the session that calls with it.
#pragma once

#include <string>

#include "cloud/web/auth_token_file.h"
#include "cloud/web/field_types.h"
#include "cloud/web/web_backend.h"
#include "cloud/web/web_session.h"

namespace ck::cloud::web {

class WebConnection {
 public:
  // The settings' starting token reaches the token file once the service
  // has taken it (see WebSession).
  WebConnection(WebBackend& backend, const std::string& containerID);
  WebConnection(const WebConnection&) = delete;
  WebConnection& operator=(const WebConnection&) = delete;

  WebSession& session() { return session_; }
  FieldTypes& fieldTypes() { return fieldTypes_; }
  const std::string& temporaryDirectory() const { return temporaryDirectory_; }
  TemporaryFileClaims* temporaryFileClaims() const { return temporaryFileClaims_; }
  // Starts the threads an operation uses beside its own.
  ThreadStarter& threadStarter() { return threadStarter_; }
  // Runs the attachment uploads and downloads, several at once.
  TransferPool& transfers() { return transfers_; }
  // No call is made without an API token: this error answers instead.
  std::optional<Error> unusable() const;

 private:
  AuthTokenFile tokenFile_;
  WebSession session_;
  FieldTypes fieldTypes_;
  const std::string temporaryDirectory_;
  TemporaryFileClaims* const temporaryFileClaims_;
  ThreadStarter& threadStarter_;
  TransferPool& transfers_;
  const bool hasApiToken_;
};

}  // namespace ck::cloud::web
