#include "RecordOwner.h"

#include "DesktopLibraries.h"

namespace {

constexpr DWORD kWritingRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// TOKEN_USER and TOKEN_OWNER with the largest SID there is.
struct TokenSid {
  alignas(8) uint8_t bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  bool known;
};
TokenSid UserSid;
TokenSid DefaultOwnerSid;

// TOKEN_USER and TOKEN_OWNER both begin with the pointer to their SID.
PSID sidOf(const TokenSid& token_sid) { return *reinterpret_cast<const PSID*>(token_sid.bytes); }

// Once per process: a remover runs on one thread.
bool readTokenSids(const Advapi32& api) {
  if (UserSid.known) return true;
  HANDLE token = nullptr;
  if (!api.OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD length = 0;
  UserSid.known = api.GetTokenInformation(token, TokenUser, UserSid.bytes, sizeof UserSid.bytes, &length) != 0;
  DefaultOwnerSid.known =
      api.GetTokenInformation(token, TokenOwner, DefaultOwnerSid.bytes, sizeof DefaultOwnerSid.bytes, &length) != 0;
  CloseHandle(token);
  return UserSid.known;
}

bool isUsers(const Advapi32& api, PSID sid) {
  return api.EqualSid(sid, sidOf(UserSid)) || (DefaultOwnerSid.known && api.EqualSid(sid, sidOf(DefaultOwnerSid)));
}

bool mayWrite(const Advapi32& api, PSID sid, PSID owner) {
  return api.EqualSid(sid, owner) || isUsers(api, sid) || api.IsWellKnownSid(sid, WinLocalSystemSid) ||
         api.IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Allow entries of the plain and callback kinds share their layout: mask, then the SID. An allow
// entry of any other kind (object entries, which files do not use) is taken as letting others in.
bool othersMayWrite(const Advapi32& api, const ACL* dacl, PSID owner) {
  const uint8_t* at = reinterpret_cast<const uint8_t*>(dacl) + sizeof(ACL);
  const uint8_t* const end = reinterpret_cast<const uint8_t*>(dacl) + dacl->AclSize;
  for (WORD i = 0; i < dacl->AceCount; ++i) {
    if (at + sizeof(ACE_HEADER) > end) return true;
    const auto* header = reinterpret_cast<const ACE_HEADER*>(at);
    if (header->AceSize < sizeof(ACE_HEADER) || at + header->AceSize > end) return true;
    at += header->AceSize;
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
      const auto* entry = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
      PSID sid = const_cast<DWORD*>(&entry->SidStart);
      if ((entry->Mask & kWritingRights) != 0 && !mayWrite(api, sid, owner)) return true;
    } else if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
               header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
               header->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool recordIsUsersOwn(HANDLE record) {
  const Advapi32* api = advapi32();
  if (api == nullptr || !readTokenSids(*api)) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (api->GetSecurityInfo(record, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                           nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const bool own = owner != nullptr && isUsers(*api, owner) && dacl != nullptr && !othersMayWrite(*api, dacl, owner);
  LocalFree(descriptor);
  return own;
}
