#include "linux/deflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

namespace oxel::computer {
namespace {

constexpr int kMinMatch = 4;      // shorter matches rarely pay for the code
constexpr int kMaxMatch = 258;
constexpr size_t kWindow = 32768;
constexpr int kMaxBits = 15;      // the longest literal/length or distance code
constexpr int kMaxLenBits = 7;    // the longest code-length code
constexpr size_t kBlockTokens = 1 << 16;
constexpr int kHashBits = 15;
constexpr size_t kMinStrip = 256 * 1024;  // bytes: smaller strips cost more than they save

// --- the bit stream: least significant bit first ---

class BitWriter {
 public:
  BitWriter() : out_(1 << 16) {}
  // At most 32 bits at a time.
  void put(uint32_t bits, int count) {
    acc_ |= uint64_t{bits} << used_;
    used_ += count;
    if (used_ >= 32) {
      if (at_ + 4 > out_.size()) out_.resize(out_.size() * 2);
      const auto word = static_cast<uint32_t>(acc_);
      std::memcpy(out_.data() + at_, &word, 4);  // little-endian hosts only
      at_ += 4;
      acc_ >>= 32;
      used_ -= 32;
    }
  }
  /// The bytes with the last partial one, and the number of bits in all.
  std::pair<std::vector<uint8_t>, size_t> finish() {
    const size_t bits = at_ * 8 + static_cast<size_t>(used_);
    out_.resize(at_);
    while (used_ > 0) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      used_ = std::max(0, used_ - 8);
    }
    return {std::move(out_), bits};
  }
  /// Another writer's bits, joined without a gap.
  void append(const std::vector<uint8_t>& bytes, size_t bits) {
    size_t i = 0;
    for (; (i + 4) * 8 <= bits; i += 4) {
      uint32_t word;
      std::memcpy(&word, bytes.data() + i, 4);
      put(word, 32);
    }
    for (; i * 8 < bits; ++i) {
      const auto n = static_cast<int>(std::min<size_t>(8, bits - i * 8));
      put(bytes[i] & ((1u << n) - 1), n);
    }
  }

 private:
  std::vector<uint8_t> out_;
  size_t at_ = 0;
  uint64_t acc_ = 0;
  int used_ = 0;
};

// --- the alphabets (RFC 1951 3.2.5) ---

constexpr std::array<uint16_t, 29> kLenBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                               15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::array<uint8_t, 19> kLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

struct Tables {
  std::array<uint8_t, kMaxMatch + 1> lenCode{};  // length -> index into kLenBase
  std::array<uint8_t, kWindow + 1> distCode{};   // distance -> index into kDistBase
  Tables() {
    for (int c = 0; c < 29; ++c) {
      const int end = c + 1 < 29 ? kLenBase[c + 1] : kMaxMatch + 1;
      for (int l = kLenBase[c]; l < end && l <= kMaxMatch; ++l) lenCode[l] = static_cast<uint8_t>(c);
    }
    lenCode[kMaxMatch] = 28;
    for (int c = 0; c < 30; ++c) {
      const size_t end = c + 1 < 30 ? kDistBase[c + 1] : kWindow + 1;
      for (size_t d = kDistBase[c]; d < end; ++d) distCode[d] = static_cast<uint8_t>(c);
    }
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

// --- Huffman codes limited to a length ---

// Optimal code lengths of weights sorted ascending, in place (Moffat and
// Katajainen's method): a[i] becomes the length of the i-th lightest.
void minimumRedundancy(std::vector<uint32_t>& a) {
  const int n = static_cast<int>(a.size());
  if (n == 0) return;
  if (n == 1) {
    a[0] = 1;
    return;
  }
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    if (leaf >= n || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  int avail = 1, used = 0, depth = 0, r = n - 2, next = n - 1;
  while (avail > 0) {
    while (r >= 0 && static_cast<int>(a[r]) == depth) {
      ++used;
      --r;
    }
    while (avail > used) {
      a[next--] = static_cast<uint32_t>(depth);
      --avail;
    }
    avail = 2 * used;
    ++depth;
    used = 0;
  }
}

struct Code {
  std::vector<uint8_t> len;    // per symbol, 0: unused
  std::vector<uint16_t> bits;  // per symbol, reversed for the stream
};

uint16_t reverse(uint32_t code, int n) {
  uint32_t r = 0;
  for (int i = 0; i < n; ++i) r = (r << 1) | ((code >> i) & 1);
  return static_cast<uint16_t>(r);
}

// The lengths of the used symbols, at most maxBits, and their canonical
// codes. At least two symbols get a code, so every code is complete.
Code buildCode(std::vector<uint32_t> freq, int maxBits) {
  const size_t n = freq.size();
  int usedCount = 0;
  for (uint32_t f : freq) usedCount += f != 0;
  for (size_t s = 0; usedCount < 2 && s < n; ++s) {
    if (freq[s] == 0) freq[s] = 1, ++usedCount;
  }
  std::vector<std::pair<uint32_t, uint16_t>> order;  // (weight, symbol), ascending
  for (size_t s = 0; s < n; ++s) {
    if (freq[s] != 0) order.push_back({freq[s], static_cast<uint16_t>(s)});
  }
  std::sort(order.begin(), order.end());
  std::vector<uint32_t> lens(order.size());
  for (size_t i = 0; i < order.size(); ++i) lens[i] = order[i].first;
  minimumRedundancy(lens);
  // Lengths past the limit: the longest codes are folded to the limit and
  // shorter ones lengthened until the code is complete again.
  std::array<int, 33> count{};
  for (uint32_t l : lens) ++count[std::min<uint32_t>(l, 32)];
  for (int l = maxBits + 1; l <= 32; ++l) count[maxBits] += count[l], count[l] = 0;
  uint64_t total = 0;
  for (int l = maxBits; l > 0; --l) total += uint64_t(count[l]) << (maxBits - l);
  while (total != (uint64_t{1} << maxBits)) {
    --count[maxBits];
    for (int l = maxBits - 1; l > 0; --l) {
      if (count[l] != 0) {
        --count[l];
        count[l + 1] += 2;
        break;
      }
    }
    --total;
  }
  Code code{std::vector<uint8_t>(n, 0), std::vector<uint16_t>(n, 0)};
  size_t i = 0;  // the lightest symbols take the longest codes
  for (int l = maxBits; l > 0; --l) {
    for (int k = 0; k < count[l]; ++k) code.len[order[i++].second] = static_cast<uint8_t>(l);
  }
  std::array<uint32_t, 17> next{};
  std::array<uint32_t, 17> perLen{};
  for (uint8_t l : code.len) ++perLen[l];
  perLen[0] = 0;
  for (int l = 1; l <= 16; ++l) next[l] = (next[l - 1] + perLen[l - 1]) << 1;
  for (size_t s = 0; s < n; ++s) {
    if (code.len[s] != 0) code.bits[s] = reverse(next[code.len[s]]++, code.len[s]);
  }
  return code;
}

// --- blocks ---

// A literal (dist 0, value the byte) or a match (value the length).
struct Token {
  uint16_t value;
  uint16_t dist;
};

// The code lengths of both alphabets, run-length coded with 16, 17, 18.
struct LenRun {
  uint8_t sym, extra;
};

std::vector<LenRun> runLengths(const std::vector<uint8_t>& lens) {
  std::vector<LenRun> out;
  for (size_t i = 0; i < lens.size();) {
    const uint8_t l = lens[i];
    size_t run = 1;
    while (i + run < lens.size() && lens[i + run] == l) ++run;
    i += run;
    if (l == 0) {
      while (run >= 11) {
        const size_t k = std::min<size_t>(run, 138);
        out.push_back({18, static_cast<uint8_t>(k - 11)});
        run -= k;
      }
      if (run >= 3) out.push_back({17, static_cast<uint8_t>(run - 3)}), run = 0;
    } else {
      out.push_back({l, 0}), --run;
      while (run >= 3) {
        const size_t k = std::min<size_t>(run, 6);
        out.push_back({16, static_cast<uint8_t>(k - 3)});
        run -= k;
      }
    }
    for (; run > 0; --run) out.push_back({l, 0});
  }
  return out;
}

void writeBlock(BitWriter& w, const std::vector<Token>& tokens) {
  const Tables& t = tables();
  std::vector<uint32_t> litFreq(286, 0), distFreq(30, 0);
  for (const Token& k : tokens) {
    if (k.dist == 0) {
      ++litFreq[k.value];
    } else {
      ++litFreq[257 + t.lenCode[k.value]];
      ++distFreq[t.distCode[k.dist]];
    }
  }
  litFreq[256] = 1;
  const Code lit = buildCode(litFreq, kMaxBits), dist = buildCode(distFreq, kMaxBits);
  size_t hlit = 286, hdist = 30;
  while (hlit > 257 && lit.len[hlit - 1] == 0) --hlit;
  while (hdist > 1 && dist.len[hdist - 1] == 0) --hdist;
  std::vector<uint8_t> all(lit.len.begin(), lit.len.begin() + static_cast<ptrdiff_t>(hlit));
  all.insert(all.end(), dist.len.begin(), dist.len.begin() + static_cast<ptrdiff_t>(hdist));
  const std::vector<LenRun> runs = runLengths(all);
  std::vector<uint32_t> lenFreq(19, 0);
  for (const LenRun& r : runs) ++lenFreq[r.sym];
  const Code lenCode = buildCode(lenFreq, kMaxLenBits);
  size_t hclen = 19;
  while (hclen > 4 && lenCode.len[kLenOrder[hclen - 1]] == 0) --hclen;

  w.put(0, 1);  // not the last block: an empty one ends the stream
  w.put(2, 2);  // dynamic Huffman codes
  w.put(static_cast<uint32_t>(hlit - 257), 5);
  w.put(static_cast<uint32_t>(hdist - 1), 5);
  w.put(static_cast<uint32_t>(hclen - 4), 4);
  for (size_t i = 0; i < hclen; ++i) w.put(lenCode.len[kLenOrder[i]], 3);
  for (const LenRun& r : runs) {
    w.put(lenCode.bits[r.sym], lenCode.len[r.sym]);
    if (r.sym == 16) w.put(r.extra, 2);
    if (r.sym == 17) w.put(r.extra, 3);
    if (r.sym == 18) w.put(r.extra, 7);
  }
  for (const Token& k : tokens) {
    if (k.dist == 0) {
      w.put(lit.bits[k.value], lit.len[k.value]);
      continue;
    }
    const uint8_t lc = t.lenCode[k.value];
    w.put(lit.bits[257 + lc], lit.len[257 + lc]);
    if (kLenExtra[lc] != 0) w.put(k.value - kLenBase[lc], kLenExtra[lc]);
    const uint8_t dc = t.distCode[k.dist];
    w.put(dist.bits[dc], dist.len[dc]);
    if (kDistExtra[dc] != 0) w.put(k.dist - kDistBase[dc], kDistExtra[dc]);
  }
  w.put(lit.bits[256], lit.len[256]);
}

// --- matching ---

size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
  size_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t hash4(uint32_t v) { return (v * 2654435761u) >> (32 - kHashBits); }

// One strip: rows [first, last) produced into the buffer and encoded as
// non-final blocks. Matches stay inside the strip, whose rows the other
// threads may not have written yet.
std::pair<std::vector<uint8_t>, size_t> encodeStrip(size_t first, size_t last, size_t rowBytes,
                                                    const RowSource& source, uint8_t* data) {
  BitWriter w;
  std::vector<Token> tokens;
  tokens.reserve(kBlockTokens);
  std::vector<int32_t> table(size_t{1} << kHashBits, -1);
  const size_t begin = first * rowBytes;
  const size_t pixel = 3;  // a step of one RGB pixel
  size_t i = begin;
  for (size_t row = first; row < last; ++row) {
    source(row, data + row * rowBytes);
    const size_t end = (row + 1) * rowBytes;
    while (i < end) {
      const size_t limit = std::min<size_t>(kMaxMatch, end - i);
      size_t bestLen = 0, bestDist = 0;
      if (limit >= kMinMatch) {
        const size_t back = std::min(i - begin, kWindow);
        const uint32_t head = load32(data + i);
        // Most positions of a photograph match nowhere: four bytes decide
        // before the full comparison runs.
        auto consider = [&](size_t d) {
          if (d == 0 || d > back || load32(data + i - d) != head) return;
          const size_t n = matchLength(data + i, data + i - d, limit);
          if (n > bestLen) bestLen = n, bestDist = d;
        };
        consider(1);
        if (bestLen < limit) consider(pixel);
        if (bestLen < limit) consider(rowBytes);
        const uint32_t h = hash4(head);
        const int32_t seen = table[h];
        table[h] = static_cast<int32_t>(i - begin);
        if (bestLen < limit && seen >= 0) consider(i - begin - static_cast<size_t>(seen));
      }
      if (bestLen >= kMinMatch) {
        tokens.push_back({static_cast<uint16_t>(bestLen), static_cast<uint16_t>(bestDist)});
        i += bestLen;
      } else {
        tokens.push_back({data[i], 0});
        ++i;
      }
      if (tokens.size() == kBlockTokens) {
        writeBlock(w, tokens);
        tokens.clear();
      }
    }
  }
  if (!tokens.empty()) writeBlock(w, tokens);
  return w.finish();
}

}  // namespace

std::vector<uint8_t> deflateRows(size_t rows, size_t rowBytes, const RowSource& source,
                                 std::vector<uint8_t>& buffer, unsigned threads) {
  buffer.resize(rows * rowBytes);
  const size_t byBytes = std::max<size_t>(1, rows * rowBytes / kMinStrip);
  const size_t strips = std::max<size_t>(1, std::min({size_t{std::max(1u, threads)}, byBytes, rows}));
  std::vector<std::pair<std::vector<uint8_t>, size_t>> parts(strips);
  auto run = [&](size_t k) {
    parts[k] = encodeStrip(rows * k / strips, rows * (k + 1) / strips, rowBytes, source,
                           buffer.data());
  };
  std::vector<std::thread> workers;
  for (size_t k = 1; k < strips; ++k) workers.emplace_back(run, k);
  run(0);
  for (std::thread& t : workers) t.join();
  BitWriter w;
  for (const auto& [bytes, bits] : parts) w.append(bytes, bits);
  // The end: an empty last block with the fixed codes (header, then the
  // seven zero bits of end-of-block).
  w.put(1, 1);
  w.put(1, 2);
  w.put(0, 7);
  return w.finish().first;
}

}  // namespace oxel::computer
