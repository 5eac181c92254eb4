#pragma once

#include <string>

// The installation settings in table config of cfgdata.s3db (working folder), one row per key, reached
// only through libgeneral.so's single-field calls with configFields. Nothing is cached: every call is
// one read or write. A missing file, table or row reads as empty text or 0.
namespace config {

constexpr const char* kDatabaseFile = "cfgdata.s3db";
constexpr const char* kTable = "config";

// The keys. Text keys live in value_s, log_resdetail_open in value_i.
constexpr const char* kLogResDetailOpen = "log_resdetail_open";
constexpr const char* kAppVersion = "info_app_version";
constexpr const char* kOpPlatform = "info_op_platform";
constexpr const char* kUrlApi = "url_api";
constexpr const char* kUrlMini = "url_mini";
constexpr const char* kUrlGame = "url_game";
constexpr const char* kUrlCharge = "url_charge";
constexpr const char* kUrlCall = "url_call";
constexpr const char* kUrlForum = "url_forum";
// The Ed25519 public key (32 bytes in base64) that signs this installation's updates; empty: unsigned.
constexpr const char* kUpdateKey = "info_update_key";
// Origins besides those of the url_* addresses whose pages may use quorrel's WebSocket door.
constexpr const char* kDoorOrigins = "door_origins";

// The condition naming a key's row: key='<name>'. Keys are the literals above, never outside input.
std::string keyCondition(const char* key);

std::string readText(const char* key);                     // value_s
int readInt(const char* key);                              // value_i
bool writeText(const char* key, const std::string& value); // value_s; false when no row matched

} // namespace config
