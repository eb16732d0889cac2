#pragma once
// The control framework's registrar: runs a registry script to register or
// unregister a module's classes. Script form:
//   HKCR                          (also HKCU, HKLM)
//   {
//     NoRemove CLSID              never removed by unregistration
//     {
//       ForceRemove '{...}' = s 'PageBridge Class'   removed first, then made
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Apartment'
//         }
//       }
//     }
//   }
// Names and values may be quoted with '' ('' inside stands for one quote);
// only text values (s) exist. "%NAME%" is replaced before the script runs
// ("%%" gives "%"; a quote in a replacement is doubled, so the replaced
// names must stand inside quotes). Unregistration removes the named values it lists and
// every key it lists that has no subkey left, except NoRemove keys.
#include <string>
#include <utility>
#include <vector>

#include "platform/com/ComTypes.h"

namespace com {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// HKCR goes to the user's classes instead of the machine's while this is
// on (per-user registration). Process-wide.
void SetPerUserRegistration(bool perUser);
bool PerUserRegistration();

// S_OK; E_FAIL for a script that does not parse or names an unknown
// replacement (nothing is changed then); E_ACCESSDENIED when a hive cannot
// be read or written.
HRESULT UpdateRegistryFromScript(const std::string& script, const Replacements& replacements, bool doRegister);

}  // namespace com
