/*
 * Helpers of the UCS encodings: the byte-order state word that a UCS
 * descriptor keeps as its private data, and the steps that assign it.
 *
 * The word holds three 4-bit fields in its low 12 bits; each is only ever
 * set to 0 or 1 and only tested for zero.
 */
#ifndef UCS_COMMON_H
#define UCS_COMMON_H

#include <stdint.h>

#define UCS_ENDIANNESS_KNOWN 0x001u /* byte order assigned */
#define UCS_LITTLE_ENDIAN 0x010u    /* little-endian once assigned */
#define UCS_BOM_DONE 0x100u         /* no byte-order mark left to write */
#define UCS_STATE_FIELDS 0xFFFu

typedef uint32_t endianness_state;

extern "C" {
int32_t init_unicode_udata(void **udata);
void assign_endianness(endianness_state *state);
void detect_endianness(endianness_state *state, const unsigned char *inbuf);
void set_endianness(endianness_state *state, const unsigned char *inbuf);
}

#endif
