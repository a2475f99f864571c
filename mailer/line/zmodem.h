// Zmodem file transfer: one object moves one batch in one direction.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// Frame types of the published protocol, and three of our own for chat.
enum : short {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
  ZSTDERR = 19,
  ZCHSTART = 20,
  ZCHSTOP = 21,
  ZCHDATA = 22,
};

// What the readers return besides a byte 0..255 or a frame type.
enum : short {
  ZM_ERROR = -1,
  ZM_TIMEOUT = -2,
  ZM_GARBAGE = -3,
  GOTCAN = 0x118,  // five CANs in a row
  ZCRCE = 0x168,   // frame ends: 0x100 plus the letters 'h' to 'k'
  ZCRCG = 0x169,
  ZCRCQ = 0x16A,
  ZCRCW = 0x16B,
};

// Bytes with a meaning on the wire.
constexpr std::uint8_t ZPAD = '*';
constexpr std::uint8_t ZDLE = 0x18;  // also CAN
constexpr std::uint8_t CAN = 0x18;
constexpr std::uint8_t XON = 0x11;
constexpr std::uint8_t XOFF = 0x13;

// Bit of ZF0 in ZRINIT: the receiver checks CRC-32.
constexpr std::uint8_t CANFC32 = 0x20;
// ZF0 of our ZRINIT: full duplex, overlapped I/O, CRC-32.
constexpr std::uint8_t ZRINIT_FLAGS = 0x23;

constexpr int kZmodemDataBuffer = 9216;
constexpr int kZmodemMaxBlock = 8192;
constexpr int kZmodemPathSize = 260;
// Bytes a received file must leave free on the inbound's file system.
constexpr long kZmodemSpareBytes = 5120;

// The abandon and skip requests of the operator and the remote.
extern std::int16_t transfer_abort;
extern std::int16_t transfer_skip;
// Where received files go; set by the caller before Receive.
extern char receive_directory[kZmodemPathSize];

// A file-transfer protocol.
class classProtocol {
 public:
  virtual short Send(const char* path, short first, short last) = 0;
  virtual short Receive(const char* text, FILE* list) = 0;

 protected:
  // Objects are deleted through their own type, which keeps the two slots above the only ones.
  ~classProtocol() = default;
};

// Final: it is deleted through its own type, and nothing derives from it.
class classZmodem final : public classProtocol {
 public:
  // direction: 1 receiving, anything else sending.
  explicit classZmodem(short direction);
  ~classZmodem();
  classZmodem(const classZmodem&) = delete;
  classZmodem& operator=(const classZmodem&) = delete;

  // 0 sent, skipped or batch closed; 1 not sent; 2 batch failed; 3 file not opened.
  short Send(const char* path, short first, short last) override;
  // 1 done, 0 failed, -1 no carrier, or the closing exchange's result.
  short Receive(const char* text, FILE* list) override;
  // The system the files of the next batches come from: its partial files are
  // its own, resumed only for it and dropped when it sends other mail instead.
  void set_partial_owner(const char* address);

  // Framing.
  void SendHexHeader(short length, short type, const std::uint8_t* header);
  void SendBinaryHeader(short length, short type, const std::uint8_t* header);
  void SendHexEncodedChar(short byte);
  void SendEncodedChar(short byte);
  void SendDataFrame(const std::uint8_t* buffer, short length, short frame_end);
  short ReadHeader(std::uint8_t* header);
  short ReadBinaryHeaderCRC16(std::uint8_t* header);
  short ReadBinaryHeaderCRC32(std::uint8_t* header);
  short ReadHexHeaderCRC16(std::uint8_t* header);
  short ReadDataFrame(std::uint8_t* buffer, short maximum);
  short ReadDataFrameCRC32(std::uint8_t* buffer, short maximum);
  short ReadDataFrameCRC16(std::uint8_t* buffer, short maximum);
  short ReadEncodedByte(long tenths);
  short ReadUnencodedByte();
  short ReadHexByte();
  void PackLongIntoHeader(long value);
  static long UnpackHeaderIntoLong(const std::uint8_t* header);
  void SendAttentionString();
  void UncorkTransmitter();

  // Report lines (printf-style, cut to 127 characters).
  void zlog(const char* format, ...);
  void zmessage(const char* format, ...);
  void status(const char* format, ...);
  void error(const char* format, ...);

  long StartTimer();
  long StopTimer();
  long CurrentTimer();
  void zeff(short direction);

  // Sending.
  short SendSingleFile(const char* path);
  short SendFileContents();
  short GetRinitHeader();
  short SyncWithReceiver(short at_once);
  short ProcessBack(short type);
  void SendZFIN();

  // Receiving.
  short ReceiveFiles();
  short WakeUpSender(short first);
  short ReceiveSingleFile();
  short OpenInputFile(const std::uint8_t* information);
  short MustSkip(const char* path);
  static short BuscaCadena(char* text, char* mask);
  static short BuscaLetra(const char* text, char letter);
  static short IncrementName(char* path);
  static bool NoExiste(const char* path);
  static short ComparaFicheros(const char* path, long size, long time);
  void AckZFIN();
  short ackbibi();

  // Chat and the keyboard during a transfer.
  void OpenChatWindow();
  static int DoChatWindow();
  void WrtChatWindow();
  void CloseChatWindow();

  // What the session layer and the tests read.
  long files_sent() const { return files_sent_; }
  long bytes_last_sent() const { return bytes_last_sent_; }
  long bytes_received() const { return bytes_received_; }
  const char* file_path() const { return file_path_.get(); }
  bool send_crc32() const { return send_crc32_; }
  unsigned short block_length() const { return block_len_; }
  unsigned short block_maximum() const { return block_max_; }
  unsigned short receiver_buffer_length() const { return rx_buflen_; }
  long header_position() const { return header_pos_; }
  const std::uint8_t* incoming_header() const { return rx_hdr_; }
  short received_length() const { return rx_len_; }
  const char* attention() const { return attn_; }
  void set_attention(const char* text);
  void set_send_crc32(bool on) { send_crc32_ = on; }
  void set_read_crc32(bool on) { read_crc32_ = on; }
  void set_last_header_type(short type) { last_header_type_ = type; }
  std::uint8_t* data() { return data_.get(); }

 private:
  struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
  };

  void trace(bool sent, const char* format, ...);
  void send_cancel(int times);
  void close_file();
  // Closes the file being received; false when the close failed (data lost).
  bool close_received_file();
  void set_received_time();
  void show_rates(long size, long position);
  void show_receive_progress();
  bool chat_active_recently();
  void send_chat_frame(short frame_end);
  void read_chat_frame();
  void local_abort_end(int cancels);
  short offer_drain();
  short back_to_zrpos();
  bool position_in_file();
  bool back_channel_step();
  short settle_header(short type, bool back, bool at_once, int& errors);
  bool good_file_name(const char* name);
  short open_partial();
  short receive_batch();
  void remove_unoffered_packet_partials();
  bool finish_received_file();

  // The stream buffer of a file being sent; declared before file_, so it outlives it.
  std::unique_ptr<char[]> send_buffer_;
  std::unique_ptr<FILE, FileCloser> file_;
  long file_size_ = -1;
  long file_time_ = 0;
  std::unique_ptr<char[]> file_path_;
  // Where the file being received is written until it is whole; empty otherwise.
  std::string partial_path_;
  // "zone.net.node.point" of the sending system; empty when not known.
  std::string partial_owner_;
  // Partial files opened in this batch.
  std::vector<std::string> partials_offered_;
  // The sender closed the batch with ZFIN.
  bool batch_finished_ = false;
  char cancel_[260] = {};
  char attn_[33] = {};
  bool send_crc32_ = false;
  bool read_crc32_ = false;
  long header_pos_ = 0;
  std::uint8_t rx_hdr_[4] = {};
  std::uint8_t tx_hdr_[4] = {};
  unsigned short rx_buflen_ = 8192;
  unsigned short block_len_ = 1024;
  unsigned short block_max_ = 1024;
  unsigned short block_min_ = 128;
  short good_blocks_ = 0;
  short errors_ = 0;
  long position_ = 0;
  long ack_pos_ = 0;
  long start_pos_ = 0;
  long end_pos_ = 0;
  long last_sent_pos_ = -1;
  long last_zrpos_ = -1;
  // The furthest position the receiver asked for in this file; a ZRPOS not past it
  // gains nothing and counts as a repeat.
  long furthest_zrpos_ = -1;
  short zrpos_repeats_ = 0;
  short rx_len_ = 0;
  short last_header_type_ = 0;
  short last_frame_sent_ = 0;
  short reply_type_ = ZRINIT;
  long timer_start_ = 0;
  unsigned short cps_ = 0;
  bool log_result_ = true;
  bool line_lost_ = false;
  bool eof_ = false;
  // The receiver's last word was ZRINIT: it sends nothing more until it hears from us.
  bool receiver_waits_ = false;
  long files_sent_ = 0;
  long bytes_last_sent_ = 0;
  long bytes_received_ = 0;
  FILE* list_ = nullptr;
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t file_crc_ = 0;
  long file_crc_length_ = -1;
  std::uint8_t last_encoded_ = 0;
  std::unique_ptr<FILE, FileCloser> frames_;
};

// Local-time seconds (the wall clock counted as UTC) of a file; false when it has no status.
bool stat_local(const char* path, long& size, long& mtime);
// Sets a file's times from local-time seconds.
int utime_local(const char* path, long access, long modification);
// When the operators last chatted during a transfer (seconds since 1970); 0 when
// they did not in the last batch.
std::time_t last_chat_activity();
// Free bytes where received files go.
std::int64_t inbound_free_bytes();
// Days after its last write that a partial file nobody resumed is removed.
constexpr int kPartialKeepDays = 7;
// Removes the partial files of the folder (ending in '/') not written for that long.
void zmodem_remove_stale_partials(const char* folder);
