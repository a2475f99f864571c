/*
 * Reacts to our side's output: the line's hook runs pump(), which takes parsed events from the
 * reader and pushes Zmodem answers back onto the line. ZRQINIT makes the peer the receiver, ZRINIT
 * or ZSKIP the sender, and that role decides how ZRPOS and ZFIN are treated. A subpacket has no
 * type here, so last_header_ tells whether it holds a file's name or its data.
 */
#include "zpeer.h"

#include <algorithm>

#include "mailer/line/zmodem.h"

ZPeer::ZPeer(FakeLine& line) : line_(line), reader_(&line.output) {
  line_.on_output = [this] { pump(); };
}

// The hook captures this, so it must not outlast the peer.
ZPeer::~ZPeer() { line_.on_output = nullptr; }

// The pointer leads into received, so a file arriving later may invalidate it.
const Bytes* ZPeer::file(const std::string& name) const {
  for (const auto& f : received)
    if (f.first == name) return &f.second;
  return nullptr;
}

void ZPeer::pump() {
  wire::Event e;
  while (reader_.next(e)) {
    if (e.kind == wire::Event::header) {
      last_header_ = e.type;
      if (!e.good) continue;
      switch (e.type) {
        case ZRQINIT:  // we send: it receives
          role_ = Role::receiving;
          if (silent) break;
          ++batches_opened;
          say(wire::hex_header(ZRINIT, static_cast<std::uint32_t>(ZRINIT_FLAGS) << 24));
          break;
        case ZDATA:
          pos_ = e.position;
          break;
        case ZEOF:
          // A ZEOF at another offset gets no answer: with pos_ at 5000, only ZEOF 5000 completes
          // the file.
          if (e.position == pos_) {
            received.emplace_back(name_, data_);
            if (on_received) on_received(name_);
            say(wire::hex_header(ZRINIT, static_cast<std::uint32_t>(ZRINIT_FLAGS) << 24));
          }
          break;
        case ZRINIT:  // we receive: it sends
        case ZSKIP:
          role_ = Role::sending;
          // A ZRINIT leaves next_ alone, so an offer still unanswered is repeated.
          if (e.type == ZSKIP && offered_file_) ++next_;
          offered_file_ = false;
          if (next_ < outgoing.size()) {
            const auto& f = outgoing[next_];
            say(wire::zfile(f.first, static_cast<long>(f.second.size()), 1772366400));
            offered_file_ = true;
          } else if (!fin_sent_) {
            say(wire::hex_header(ZFIN, 0));
            fin_sent_ = true;
          }
          break;
        case ZRPOS:
          if (role_ == Role::sending) asked.push_back(e.position);
          if (role_ == Role::sending && offered_file_ && next_ < outgoing.size()) {
            Bytes stream = wire::file_stream(outgoing[next_].second, 1024, true, e.position);
            if (cut_after >= 0 && stream.size() > static_cast<std::size_t>(cut_after)) {
              stream.resize(static_cast<std::size_t>(cut_after));
              cut_after = -1;
            }
            say(stream);
            // Counted as sent at once: a second ZRPOS is noted in asked but brings no data.
            ++next_;
            offered_file_ = false;
          }
          break;
        case ZFIN:
          if (role_ == Role::sending) {
            say(wire::text("OO"));
          } else {
            ++batches_closed;
            say(wire::hex_header(ZFIN, 0, false));
          }
          break;
        default:
          break;
      }
    } else if (e.kind == wire::Event::subpacket) {
      if (last_header_ == ZFILE) {
        name_.assign(e.data.begin(), std::find(e.data.begin(), e.data.end(), 0));
        offered.push_back(name_);
        data_.clear();
        pos_ = 0;
        say(wire::hex_header(skip.count(name_) ? ZSKIP : ZRPOS, 0));
      } else if (last_header_ == ZDATA && e.good) {
        // Only grows, so data resent from an earlier position overwrites in place.
        if (data_.size() < pos_ + e.data.size()) data_.resize(pos_ + e.data.size());
        std::copy(e.data.begin(), e.data.end(), data_.begin() + pos_);
        pos_ += static_cast<std::uint32_t>(e.data.size());
        if (drop_after >= 0 && static_cast<long>(pos_) >= drop_after) line_.carrier = false;
        // ZCRCQ and ZCRCW ask for a ZACK.
        if (e.end == 'j' || e.end == 'k') say(wire::hex_header(ZACK, pos_));
      }
    }
  }
}
