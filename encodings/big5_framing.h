/*
 * The byte frame that Big5 (CP950) and Big5-HKSCS share: ASCII as single
 * bytes 0x00..0x7F, and two-byte codes of a lead 0x81..0xFE and a trail
 * 0x40..0x7E or 0xA1..0xFE. 0x80 and 0xFF are never a character's first
 * byte. What each pair means is each encoding's table; how a reader
 * recovers from a lead without a pair is the same in both (as the WHATWG
 * big5 decoder does): a lead before an ASCII byte is illegal alone and the
 * byte is read again, a lead before any other byte takes it along.
 */
#ifndef BIG5_FRAMING_H
#define BIG5_FRAMING_H

#include <stdint.h>

#define BIG5_TRAILS_PER_LEAD 157                        /* 63 + 94 */
#define BIG5_POINTER_COUNT (126 * BIG5_TRAILS_PER_LEAD) /* 19782 */

constexpr bool big5_is_lead(unsigned b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool big5_is_trail(unsigned b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
}
// The position of a pair among all pairs of the frame, as the WHATWG big5
// index numbers them: (lead - 0x81) * 157 + (trail - 0x40, or - 0x62 from
// 0xA1).
constexpr unsigned big5_pointer(unsigned lead, unsigned trail) {
  return (lead - 0x81) * BIG5_TRAILS_PER_LEAD + trail - (trail < 0x7F ? 0x40 : 0x62);
}
constexpr unsigned big5_pointer_lead(unsigned pointer) {
  return 0x81 + pointer / BIG5_TRAILS_PER_LEAD;
}
constexpr unsigned big5_pointer_trail(unsigned pointer) {
  const unsigned t = pointer % BIG5_TRAILS_PER_LEAD;
  return t < 63 ? 0x40 + t : 0x62 + t;
}

#endif
