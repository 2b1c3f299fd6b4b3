/*
 * Keeps two origin lists, one for request signing and one for the page message gate, and sends
 * both to the web processes after each change. Only ConfigurePageTrust sets signing origins;
 * TrustCommittedOrigin widens only the message gate.
 */
#include "shell/PageTrust.h"

#include "base/BaseConsts.h"
#include "platform/Engine.h"
#include "shell/PageMessages.h"
#include "shell/RequestSigning.h"

namespace {

// Both complete lists go out on every call, not just the change.
void TellWebProcesses() { EngineSetRenderTrust(SigningOrigins(), PageMessageGate().Origins()); }

}  // namespace

void ConfigurePageTrust(const std::string& startAddress) {
  ConfigurePageMessageGate(PageMessageGate(), startAddress);
  TOriginGate deployment;
  deployment.TrustOrigin(startAddress);
  deployment.TrustOrigins(ConfigIni()->ReadString("Security", "TrustedOrigins", ""));
  SetSigningOrigins(deployment.Origins());
  TellWebProcesses();
}

void TrustCommittedOrigin(const std::string& url) {
  PageMessageGate().TrustOrigin(url);
  TellWebProcesses();
}
