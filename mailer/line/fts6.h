// The FTS-0006 hello exchange (YooHoo): each side sends one 128-byte hello with
// its identity, address, session password and capabilities, checked by a
// CRC-16 and acknowledged.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _HelloPacket {
  std::uint16_t signal;         // 0x6F
  std::uint16_t hello_version;  // 1
  std::uint16_t product;
  std::uint16_t major;
  std::uint16_t minor;
  char system_name[60];         // NUL-terminated
  char sysop[20];               // NUL-terminated
  std::uint16_t zone;
  std::uint16_t net;
  std::uint16_t node;
  std::uint16_t point;
  char password[8];             // zero-filled; no NUL when all 8 are used
  std::uint8_t reserved1[8];
  std::uint16_t capabilities;
  std::uint8_t reserved2[12];
};
#pragma pack(pop)

static_assert(sizeof(_HelloPacket) == 128);
static_assert(offsetof(_HelloPacket, product) == 4);
static_assert(offsetof(_HelloPacket, system_name) == 10);
static_assert(offsetof(_HelloPacket, sysop) == 70);
static_assert(offsetof(_HelloPacket, zone) == 90);
static_assert(offsetof(_HelloPacket, point) == 96);
static_assert(offsetof(_HelloPacket, password) == 98);
static_assert(offsetof(_HelloPacket, reserved1) == 106);
static_assert(offsetof(_HelloPacket, capabilities) == 114);
static_assert(offsetof(_HelloPacket, reserved2) == 116);

// Capability bits.
enum : std::uint16_t {
  CAP_DIETIFNA = 0x0001,
  CAP_FTB_USER = 0x0002,
  CAP_ZEDZIP = 0x0004,
  CAP_ZEDZAP = 0x0008,
  CAP_WZ_FREQ = 0x8000,
};

// Bytes of the exchange.
constexpr std::uint8_t kYooHoo = 0xF1;
constexpr std::uint8_t kEnq = 0x05;
constexpr std::uint8_t kHelloStart = 0x1F;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kHelloBad = '?';

constexpr std::uint16_t kOwnProduct = 0xE2;

// The packets of the current exchange.
struct _Fts6State {
  _HelloPacket tx{};   // ours, as last built
  _HelloPacket rx{};   // the remote's, as last received
};
extern _Fts6State fts6;

// role 1 calling, 2 answering. Role 1: 1 accepted, 0 failed; role 2: the answered
// session's result, or 0.
int fts6_session(int role);
// 1 acknowledged, 0 failed.
int fts6_send_hello();
// The calling side: 1 received and acknowledged, 0 failed.
int fts6_receive_hello();
void fts6_build_hello();
void fts6_parse_hello();
// The answering side's checks: 1 accepted, 0 refused.
int fts6_check_remote();
// Formats the text with the number and shows it in the mail-session window,
// which logs it with the marker.
void fts6_message(const char* format, char marker, int number);
// The mailer's name for a product code.
const char* fts6_product_name(unsigned code);
