// The deployment's own origins, set in the browser process and told to
// every web process: the page-message gate here, and the render side's gate
// and signing origins there. Main thread.
#pragma once

#include <string>

// The start address's origin, the program folder's page files and the
// origins of Config.ini [Security] TrustedOrigins are trusted; requests are
// signed to the start address's origin and the configured ones.
void ConfigurePageTrust(const std::string& startAddress);

// The origin on which the main window's first page committed (after
// redirects) is trusted from now on. It is not signed to: a redirect may
// lead anywhere, and the key is for the servers the deployment names.
void TrustCommittedOrigin(const std::string& url);
