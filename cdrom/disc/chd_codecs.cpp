/*
 * Compresses and expands single CHD hunks in memory. A plain codec passes the whole hunk through
 * one library; a CD codec splits the 2448-byte frames into a sector stream and a subcode stream
 * and stores them one after the other. Except with FLAC, the encoder zeroes sync and parity that
 * can be recomputed and flags those frames in a bitmap, from which the decoder restores them.
 * ChdDecoder reuses its library contexts and scratch buffers from call to call, so calls on one
 * object must not overlap, while chd_encode_hunk keeps nothing between calls.
 */
#include "cdrom/disc/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>

#include "cdrom/disc/cd_sector.h"

namespace PS1 {

namespace {

constexpr uint32_t kSector = kRawSectorBytes;

// Picks the route in both directions: true means frames are split into sectors and subcode, false
// means the hunk is coded as one block.
bool is_cd_codec(uint32_t codec) {
    return codec == kChdCodecCdZlib || codec == kChdCodecCdLzma || codec == kChdCodecCdZstd ||
           codec == kChdCodecCdFlac;
}

// ---- deflate (raw, no zlib wrapper) ----

bool inflate_exact(z_stream* zs, const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_len) {
    // Needs a stream already set up by inflateInit2. The reset also clears total_out, on which the
    // final length check relies.
    if (inflateReset(zs) != Z_OK) return false;
    zs->next_in = const_cast<Bytef*>(src);
    zs->avail_in = uInt(src_len);
    zs->next_out = dst;
    zs->avail_out = uInt(dst_len);
    int r = inflate(zs, Z_FINISH);
    // An end marker is not required: Z_OK and Z_BUF_ERROR pass too, and the output count decides.
    // A stream that yields 700 of 768 subcode bytes fails below.
    if (r != Z_STREAM_END && !(r == Z_OK || r == Z_BUF_ERROR)) return false;
    return zs->total_out == dst_len;
}

bool deflate_all(const uint8_t* src, size_t len, std::vector<uint8_t>* out) {
    z_stream zs{};
    // Negative window bits select raw deflate without header or checksum; the inflateInit2 call in
    // Impl must use the same setting.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound leaves room for the worst case, so one call with Z_FINISH can complete the
    // stream.
    out->resize(deflateBound(&zs, uLong(len)) + 16);
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = uInt(len);
    zs.next_out = out->data();
    zs.avail_out = uInt(out->size());
    int r = deflate(&zs, Z_FINISH);
    out->resize(zs.total_out);
    deflateEnd(&zs);
    return r == Z_STREAM_END;
}

// ---- LZMA (raw LZMA1 stream, lc 3 lp 0 pb 2, no header) ----

uint32_t lzma_dict_for(uint32_t hunk_bytes) {
    // Smallest power of two, from 64 KiB up, that holds the hunk: 19584 gives 65536 and 100000
    // gives 131072. This works for sizes up to 2^31; ChdFile::open admits 16 MiB at most.
    uint32_t d = 1u << 16;
    while (d < hunk_bytes) d <<= 1;
    return d;
}

// Shared by encoder and decoder, because a raw stream does not record its settings and both sides
// must arrive at the same ones.
bool lzma_options(lzma_options_lzma* opt, uint32_t hunk_bytes) {
    // lzma_lzma_preset returns true on failure.
    if (lzma_lzma_preset(opt, 9)) return false;
    // Callers pass the full hunk size even when just the sector part is coded, so that both
    // directions derive the same dictionary.
    opt->dict_size = lzma_dict_for(hunk_bytes);
    opt->lc = 3;
    opt->lp = 0;
    opt->pb = 2;
    return true;
}

bool lzma_decode_exact(lzma_stream* strm, uint32_t hunk_bytes, const uint8_t* src, size_t src_len, uint8_t* dst,
                       size_t dst_len) {
    lzma_options_lzma opt;
    if (!lzma_options(&opt, hunk_bytes)) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Setting up a coder on a used lzma_stream is allowed and replaces the former one, so the
    // stream can serve hunk after hunk. It must have started as LZMA_STREAM_INIT.
    if (lzma_raw_decoder(strm, filters) != LZMA_OK) return false;
    strm->next_in = src;
    strm->avail_in = src_len;
    strm->next_out = dst;
    strm->avail_out = dst_len;
    // Streams may or may not carry an end marker: decoding stops once the hunk is full.
    while (strm->avail_out > 0) {
        lzma_ret r = lzma_code(strm, LZMA_RUN);
        if (r == LZMA_STREAM_END) break;
        if (r != LZMA_OK) return false;
        // With the input used up and room left, one last call with LZMA_FINISH lets the decoder
        // hand over what it still holds. After that the remaining space alone decides success.
        if (strm->avail_in == 0 && strm->avail_out > 0) {
            r = lzma_code(strm, LZMA_FINISH);
            if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
            break;
        }
    }
    return strm->avail_out == 0;
}

bool lzma_encode_all(const uint8_t* src, size_t len, uint32_t hunk_bytes, std::vector<uint8_t>* out) {
    lzma_options_lzma opt;
    if (!lzma_options(&opt, hunk_bytes)) return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return false;
    // Room for data that grows: 18816 bytes get 29248. If even this is too small, lzma_code does
    // not reach LZMA_STREAM_END and the function returns false.
    out->resize(len + len / 2 + 1024);
    strm.next_in = src;
    strm.avail_in = len;
    strm.next_out = out->data();
    strm.avail_out = out->size();
    lzma_ret r = lzma_code(&strm, LZMA_FINISH);
    out->resize(out->size() - strm.avail_out);
    lzma_end(&strm);
    return r == LZMA_STREAM_END;
}

// ---- zstd ----

bool zstd_decode_exact(ZSTD_DCtx* dctx, const uint8_t* src, size_t src_len, uint8_t* dst, size_t dst_len) {
    // Drops a frame left half read by an earlier failed hunk but keeps the context and its
    // parameters.
    ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
    ZSTD_inBuffer in{src, src_len, 0};
    ZSTD_outBuffer o{dst, dst_len, 0};
    while (o.pos < o.size) {
        size_t r = ZSTD_decompressStream(dctx, &o, &in);
        if (ZSTD_isError(r)) return false;
        if (r == 0) break;                            // frame complete
        if (in.pos == in.size && o.pos < o.size) return false;  // truncated
    }
    // A frame that ends early leaves pos below dst_len and is refused here.
    return o.pos == dst_len;
}

bool zstd_encode_all(const uint8_t* src, size_t len, std::vector<uint8_t>* out) {
    // With ZSTD_compressBound bytes available, lack of space cannot make the compression fail.
    out->resize(ZSTD_compressBound(len));
    size_t r = ZSTD_compress(out->data(), out->size(), src, len, 19);
    if (ZSTD_isError(r)) return false;
    out->resize(r);
    return true;
}

// ---- FLAC (frames only; the stream header is supplied by the decoder) ----

// Samples per FLAC block in a CD hunk: bytes / 4, halved until it is at most 2352.
uint32_t flac_block_size(uint32_t bytes) {
    // Eight sectors are 18816 bytes or 4704 sample frames, halved once to 2352. Encoder and
    // decoder both take the size from here, as the hunk does not store a stream header.
    uint32_t b = bytes / 4;
    while (b > kSector) b /= 2;
    return b;
}

// Input and output state shared by the libFLAC callbacks during one flac_decode call. Reading
// presents the made-up header and the hunk data as one continuous stream.
struct FlacSource {
    uint8_t header[42];
    const uint8_t* data = nullptr;
    size_t data_len = 0;
    size_t pos = 0;  // over header + data
    uint8_t* out = nullptr;
    size_t out_frames = 0;  // stereo sample frames wanted
    size_t done = 0;
    bool error = false;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* ud) {
    auto* s = static_cast<FlacSource*>(ud);
    const size_t total = sizeof s->header + s->data_len;
    // Hands out what is left when libFLAC asks for more; a count of zero then reports the end of
    // the stream.
    size_t n = std::min(*bytes, total - s->pos);
    for (size_t i = 0; i < n; ++i, ++s->pos)
        buffer[i] = s->pos < sizeof s->header ? s->header[s->pos] : s->data[s->pos - sizeof s->header];
    *bytes = n;
    return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// FLAC__stream_decoder_get_decode_position needs this callback: it takes the position reached by
// reading and subtracts the bytes libFLAC has buffered but not yet decoded.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* ud) {
    *offset = static_cast<FlacSource*>(ud)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* ud) {
    auto* s = static_cast<FlacSource*>(ud);
    // Four output bytes per sample frame are assumed below, so anything but 16-bit stereo aborts.
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        s->error = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The bound on done keeps a block longer than the remaining output from writing past the
    // buffer.
    for (uint32_t i = 0; i < frame->header.blocksize && s->done < s->out_frames; ++i, ++s->done) {
        uint8_t* p = s->out + s->done * 4;
        for (int ch = 0; ch < 2; ++ch) {  // samples are stored big-endian in the hunk
            const int32_t v = buffer[ch][i];
            // High byte first: sample 0x1234 becomes 12 34.
            p[ch * 2] = uint8_t(uint32_t(v) >> 8);
            p[ch * 2 + 1] = uint8_t(v);
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ud) {
    static_cast<FlacSource*>(ud)->error = true;
}

void flac_make_header(uint8_t h[42], uint32_t block) {
    // 42 bytes are the 4-byte marker, a 4-byte block header and 34 bytes of STREAMINFO. Frame
    // sizes, sample count and MD5 stay zero, which FLAC reads as unknown.
    std::memset(h, 0, 42);
    std::memcpy(h, "fLaC", 4);
    h[4] = 0x80;  // STREAMINFO, last metadata block
    h[7] = 0x22;
    // Minimum and maximum block size are both set to the same value, as for a stream of fixed
    // block size.
    h[8] = uint8_t(block >> 8);
    h[9] = uint8_t(block);
    h[10] = uint8_t(block >> 8);
    h[11] = uint8_t(block);
    // 44100 Hz (20 bits), 2 channels (3 bits, minus one), 16 bits per sample (5 bits, minus one).
    h[18] = 0x0A;
    h[19] = 0xC4;
    h[20] = 0x42;
    h[21] = 0xF0;
}

// Decodes FLAC frames into `out_bytes` of big-endian stereo samples; `consumed` is the size of the
// FLAC part of src, where the subcode stream begins.
bool flac_decode(FLAC__StreamDecoder* dec, const uint8_t* src, size_t src_len, uint8_t* out, size_t out_bytes,
                 size_t* consumed) {
    FlacSource s;
    flac_make_header(s.header, flac_block_size(uint32_t(out_bytes)));
    s.data = src;
    s.data_len = src_len;
    s.out = out;
    s.out_frames = out_bytes / 4;
    if (FLAC__stream_decoder_init_stream(dec, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write, nullptr,
                                         flac_error, &s) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    // Consumes the made-up header first, so that the loop below meets audio frames only.
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(dec);
    // Stops as soon as the wanted samples are there. One call more would try to parse the deflated
    // subcode behind the audio as a FLAC frame.
    while (ok && !s.error && s.done < s.out_frames) {
        if (!FLAC__stream_decoder_process_single(dec)) ok = false;
        FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec);
        if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
    }
    FLAC__uint64 pos = 0;
    // The position counts the 42 header bytes too: 9042 means 9000 bytes of src were audio. The
    // range checks keep the caller's src_len - consumed from wrapping.
    if (ok && !s.error && s.done == s.out_frames && FLAC__stream_decoder_get_decode_position(dec, &pos) &&
        pos >= sizeof s.header && pos - sizeof s.header <= src_len) {
        *consumed = size_t(pos - sizeof s.header);
    } else {
        ok = false;
    }
    // Returns the decoder to its uninitialised state, without which the next hunk could not
    // initialise it again; this runs after a failed decode as well.
    FLAC__stream_decoder_finish(dec);
    return ok && !s.error;
}

FLAC__StreamEncoderWriteStatus flac_enc_write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                              uint32_t samples, uint32_t, void* ud) {
    if (samples != 0) {  // metadata (marker, STREAMINFO) is left out of the hunk
        auto* out = static_cast<std::vector<uint8_t>*>(ud);
        out->insert(out->end(), buffer, buffer + bytes);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

bool flac_encode(const uint8_t* src, size_t bytes, std::vector<uint8_t>* out) {
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    if (!enc) return false;
    FLAC__stream_encoder_set_channels(enc, 2);
    FLAC__stream_encoder_set_bits_per_sample(enc, 16);
    FLAC__stream_encoder_set_sample_rate(enc, 44100);
    FLAC__stream_encoder_set_compression_level(enc, 8);
    // Must equal the block size that flac_decode writes into its header.
    FLAC__stream_encoder_set_blocksize(enc, flac_block_size(uint32_t(bytes)));
    FLAC__stream_encoder_set_streamable_subset(enc, true);
    // The write callback appends, so old contents have to go before the encoder starts.
    out->clear();
    bool ok = FLAC__stream_encoder_init_stream(enc, flac_enc_write, nullptr, nullptr, nullptr, out) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (ok) {
        const size_t frames = bytes / 4;
        std::vector<FLAC__int32> pcm(frames * 2);
        // Joins two big-endian bytes and sign-extends them: FF FE becomes -2.
        for (size_t i = 0; i < frames * 2; ++i) pcm[i] = int16_t(uint16_t((src[i * 2] << 8) | src[i * 2 + 1]));
        ok = FLAC__stream_encoder_process_interleaved(enc, pcm.data(), uint32_t(frames));
        // Finishing pushes the last block through the callback. It stands left of && so that it
        // runs even when processing failed.
        ok = FLAC__stream_encoder_finish(enc) && ok;
    }
    FLAC__stream_encoder_delete(enc);
    return ok;
}

// Takes up to four bytes; more would shift the first ones out.
uint32_t be_read(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// kChdCodecNone counts as unknown here, so callers that accept an empty codec slot test for it
// separately.
bool chd_codec_known(uint32_t codec) {
    return codec == kChdCodecZlib || codec == kChdCodecLzma || codec == kChdCodecZstd || is_cd_codec(codec);
}

std::string chd_codec_name(uint32_t codec) {
    if (codec == kChdCodecNone) return "none";
    std::string s(4, ' ');
    // Reverses chd_tag: the top byte is the first character.
    for (int i = 0; i < 4; ++i) s[i] = char(codec >> (24 - 8 * i));
    return s;
}

// Contexts for deflate, zstd and FLAC are created when a hunk first needs them and then live until
// the decoder is destroyed.
struct ChdDecoder::Impl {
    uint32_t hunk_bytes;
    z_stream zs{};
    // Tells inflate_to whether to initialise zs, and the destructor whether there is anything to
    // end.
    bool zs_ready = false;
    ZSTD_DCtx* zstd = nullptr;
    lzma_stream lzma = LZMA_STREAM_INIT;
    FLAC__StreamDecoder* flac = nullptr;
    // Scratch for the two streams of a CD hunk. They cannot be decoded straight into dst, where
    // sectors and subcode alternate.
    std::vector<uint8_t> sectors, subcode;

    bool inflate_to(const uint8_t* src, size_t len, uint8_t* dst, size_t dst_len) {
        if (!zs_ready) {
            if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return false;
            zs_ready = true;
        }
        return inflate_exact(&zs, src, len, dst, dst_len);
    }
    bool zstd_to(const uint8_t* src, size_t len, uint8_t* dst, size_t dst_len) {
        if (!zstd && !(zstd = ZSTD_createDCtx())) return false;
        return zstd_decode_exact(zstd, src, len, dst, dst_len);
    }
    // Decodes one stream with a plain codec. CD tags and unknown tags yield false, so decode has
    // to map a CD tag to its plain codecs first.
    bool base_decode(uint32_t base, const uint8_t* src, size_t len, uint8_t* dst, size_t dst_len) {
        if (base == kChdCodecZlib) return inflate_to(src, len, dst, dst_len);
        if (base == kChdCodecLzma) return lzma_decode_exact(&lzma, hunk_bytes, src, len, dst, dst_len);
        if (base == kChdCodecZstd) return zstd_to(src, len, dst, dst_len);
        return false;
    }
};

ChdDecoder::ChdDecoder(uint32_t hunk_bytes) : impl_(std::make_unique<Impl>()) { impl_->hunk_bytes = hunk_bytes; }

ChdDecoder::~ChdDecoder() {
    if (impl_->zs_ready) inflateEnd(&impl_->zs);
    if (impl_->zstd) ZSTD_freeDCtx(impl_->zstd);
    lzma_end(&impl_->lzma);
    if (impl_->flac) FLAC__stream_decoder_delete(impl_->flac);
}

// dst must have room for hunk_bytes. After a false return its contents are not to be used, since a
// plain codec writes into it directly.
bool ChdDecoder::decode(uint32_t codec, const uint8_t* src, size_t src_len, uint8_t* dst) {
    Impl& m = *impl_;
    const uint32_t hunk = m.hunk_bytes;
    if (!is_cd_codec(codec)) return m.base_decode(codec, src, src_len, dst, hunk);

    const uint32_t frames = hunk / kChdFrameBytes;
    if (frames == 0) return false;
    m.sectors.resize(size_t(frames) * kSector);
    m.subcode.resize(size_t(frames) * kChdSubcodeBytes);
    // One bit per frame, rounded up: 8 frames take one byte, 9 take two.
    const uint32_t ecc_bytes = (frames + 7) / 8;
    // Stays null for FLAC, whose hunks have no bitmap and keep sync and parity as they were.
    const uint8_t* ecc_map = nullptr;

    if (codec == kChdCodecCdFlac) {
        if (!m.flac && !(m.flac = FLAC__stream_decoder_new())) return false;
        size_t consumed = 0;
        if (!flac_decode(m.flac, src, src_len, m.sectors.data(), m.sectors.size(), &consumed)) return false;
        // FLAC hunks hold no length field; the end of the audio frames is where the deflated
        // subcode begins.
        if (!m.inflate_to(src + consumed, src_len - consumed, m.subcode.data(), m.subcode.size())) return false;
    } else {
        // Layout is bitmap, length of the sector stream, sector stream, subcode stream. A hunk of
        // 19584 bytes has a 2-byte length, so its streams start at byte 3.
        const uint32_t len_bytes = hunk < 65536 ? 2 : 3;
        const size_t header = ecc_bytes + len_bytes;
        if (src_len < header) return false;
        const size_t base_len = be_read(src + ecc_bytes, int(len_bytes));
        // Together with the header check this keeps the unsigned subtractions from wrapping and
        // both streams inside src.
        if (base_len > src_len - header) return false;
        const uint32_t base = codec == kChdCodecCdZlib ? kChdCodecZlib
                              : codec == kChdCodecCdLzma ? kChdCodecLzma
                                                         : kChdCodecZstd;
        // The LZMA variant also packs its subcode with deflate; just the zstd variant uses its own
        // codec for both.
        const uint32_t sub = codec == kChdCodecCdZstd ? kChdCodecZstd : kChdCodecZlib;
        if (!m.base_decode(base, src + header, base_len, m.sectors.data(), m.sectors.size())) return false;
        if (!m.base_decode(sub, src + header + base_len, src_len - header - base_len, m.subcode.data(),
                           m.subcode.size()))
            return false;
        // Points into src, which therefore has to stay valid until the frame loop is done.
        ecc_map = src;
    }

    for (uint32_t f = 0; f < frames; ++f) {
        uint8_t* frame = dst + size_t(f) * kChdFrameBytes;
        std::memcpy(frame, m.sectors.data() + size_t(f) * kSector, kSector);
        std::memcpy(frame + kSector, m.subcode.data() + size_t(f) * kChdSubcodeBytes, kChdSubcodeBytes);
        // Frame 9 is bit 1 of byte 1. The sector must be copied before the parity is made, as that
        // is computed from the copied bytes, including the mode in byte 15.
        if (ecc_map && (ecc_map[f / 8] & (1u << (f % 8)))) {
            std::memcpy(frame, kCdSync, 12);
            cd_ecc_generate_as_recorded(frame);
        }
    }
    // Bytes behind the last whole frame are not coded and come back as zeros: a 20000-byte hunk
    // has 8 frames and 416 such bytes.
    std::memset(dst + size_t(frames) * kChdFrameBytes, 0, hunk - size_t(frames) * kChdFrameBytes);
    return true;
}

// The result is not compared with the hunk size and may be larger. After false, out can hold part
// of a stream, so callers must test the return value first.
bool chd_encode_hunk(uint32_t codec, const uint8_t* src, uint32_t hunk_bytes, std::vector<uint8_t>* out) {
    out->clear();
    if (codec == kChdCodecZlib) return deflate_all(src, hunk_bytes, out);
    if (codec == kChdCodecLzma) return lzma_encode_all(src, hunk_bytes, hunk_bytes, out);
    if (codec == kChdCodecZstd) return zstd_encode_all(src, hunk_bytes, out);
    if (!is_cd_codec(codec)) return false;

    const uint32_t frames = hunk_bytes / kChdFrameBytes;
    if (frames == 0) return false;
    std::vector<uint8_t> sectors(size_t(frames) * kSector), subcode(size_t(frames) * kChdSubcodeBytes);
    const uint32_t ecc_bytes = (frames + 7) / 8;
    std::vector<uint8_t> ecc_map(ecc_bytes, 0);
    for (uint32_t f = 0; f < frames; ++f) {
        const uint8_t* frame = src + size_t(f) * kChdFrameBytes;
        uint8_t* sector = sectors.data() + size_t(f) * kSector;
        // Works on copies, since clearing sync and parity must not alter the caller's hunk.
        std::memcpy(sector, frame, kSector);
        std::memcpy(subcode.data() + size_t(f) * kChdSubcodeBytes, frame + kSector, kChdSubcodeBytes);
        // Sync and parity that the decoder can rebuild are not stored.
        if (codec != kChdCodecCdFlac && std::memcmp(sector, kCdSync, 12) == 0 && cd_ecc_verify_as_recorded(sector)) {
            // Set just when sync and parity match what decode will rebuild, so a sector with
            // damaged parity is stored byte for byte.
            ecc_map[f / 8] |= uint8_t(1u << (f % 8));
            std::memset(sector, 0, 12);
            cd_ecc_clear(sector);
        }
    }

    std::vector<uint8_t> base_out, sub_out;
    if (codec == kChdCodecCdFlac) {
        if (!flac_encode(sectors.data(), sectors.size(), &base_out)) return false;
        if (!deflate_all(subcode.data(), subcode.size(), &sub_out)) return false;
        out->insert(out->end(), base_out.begin(), base_out.end());
        out->insert(out->end(), sub_out.begin(), sub_out.end());
        return true;
    }
    // LZMA gets hunk_bytes and not the sector size for its dictionary, as on the decoding side.
    bool ok = codec == kChdCodecCdZlib   ? deflate_all(sectors.data(), sectors.size(), &base_out)
              : codec == kChdCodecCdLzma ? lzma_encode_all(sectors.data(), sectors.size(), hunk_bytes, &base_out)
                                         : zstd_encode_all(sectors.data(), sectors.size(), &base_out);
    if (!ok) return false;
    ok = codec == kChdCodecCdZstd ? zstd_encode_all(subcode.data(), subcode.size(), &sub_out)
                                  : deflate_all(subcode.data(), subcode.size(), &sub_out);
    if (!ok) return false;
    // The same threshold as in decode; if the two differed, the streams would be read from the
    // wrong place.
    const uint32_t len_bytes = hunk_bytes < 65536 ? 2 : 3;
    // A sector stream of 65536 bytes or more does not fit a 2-byte length, so encoding fails
    // instead of cutting the number short.
    if (base_out.size() >= (size_t(1) << (8 * len_bytes))) return false;
    out->insert(out->end(), ecc_map.begin(), ecc_map.end());
    // High byte first: a length of 9000 is written as 23 28.
    for (int i = int(len_bytes) - 1; i >= 0; --i) out->push_back(uint8_t(base_out.size() >> (8 * i)));
    out->insert(out->end(), base_out.begin(), base_out.end());
    out->insert(out->end(), sub_out.begin(), sub_out.end());
    return true;
}

}  // namespace PS1
