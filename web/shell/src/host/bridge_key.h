// The per-process secret that page bridge calls carry: pages learn it only from the bridge
// script, which the hosts inject into app pages alone.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace kelva {

inline std::string random_bridge_key() {
  std::random_device device;
  std::string key;
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key += digits[device() % 16];
  return key;
}

// Compares in time that does not depend on where the texts differ.
inline bool same_secret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace kelva
