// Runs code inside a security domain: while the scope lives the domain is the
// player's current one and is held by a counted reference; the domain that
// was current before comes back when the scope ends. Scopes nest.
#pragma once
#include "script/ScriptPlayer.h"

class SecurityScope {
 public:
  // A null domain leaves the current domain as it is.
  SecurityScope(ScriptPlayer& player, SecurityDomain* domain) : player_(player), domain_(domain) {
    if (!domain_) return;
    previous_ = player_.CurrentDomain();
    player_.RetainDomain(domain_);
    player_.SetCurrentDomain(domain_);
  }
  ~SecurityScope() {
    if (!domain_) return;
    player_.SetCurrentDomain(previous_);
    player_.ReleaseDomain(domain_);
  }
  SecurityScope(const SecurityScope&) = delete;
  SecurityScope& operator=(const SecurityScope&) = delete;

 private:
  ScriptPlayer& player_;
  SecurityDomain* domain_;
  SecurityDomain* previous_ = nullptr;
};
