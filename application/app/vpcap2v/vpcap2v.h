#ifndef VPCAP2V_H
#define VPCAP2V_H

/* Turns the H.264 RTP stream of a network camera, captured by a ViGEM VPcap
 * logger (class-6 Ethernet packets), into an Annex-B H.264 file: every NAL
 * unit after the start code 00 00 00 01. Plain C, libpcap's offline reader
 * and the C runtime only; one call runs on the caller's thread. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Receives the percentage of the capture converted (0 first, 100 last). */
typedef void (*vpcap2v_progress_callback)(float percent, void* user_data);

/* 1 when the capture was read to its end; 0 when it became unreadable
 * part-way (a damaged or cut file: the units before stay written); -1 when
 * the output cannot be created or the capture cannot be opened. progress
 * may be null. */
int vpcap2v_convert(const char* input_path, const char* output_path, vpcap2v_progress_callback progress,
                    void* user_data);

/* Base64 (standard alphabet, "=" counts as 0, other characters skipped).
 * Newly allocated bytes (free() them) and their count in *out_length, or
 * null when the symbol count is no multiple of 4. */
unsigned char* vpcap2v_base64_decode(const char* text, size_t length, size_t* out_length);

/* Diagnostics on standard error, gated by vpcap2v_log_level: error texts
 * pass at level 2 or below, check texts at level 3 or below. */
extern int vpcap2v_log_level;
void vpcap2v_log_error(const char* format, ...);
void vpcap2v_log_check(const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif /* VPCAP2V_H */
