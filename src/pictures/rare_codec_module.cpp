// The entry point of the module that holds the rarely used codecs. Everything
// else of the module stays hidden, so its decoders never bind to the
// program's forwarding functions of the same names.
#include "pictures/rare_codec_table.h"
#include "pictures/raw_decode.h"
#include "pictures/system_codecs.h"

namespace {

const quillmoor::RareCodecTable kTable{
    sizeof(quillmoor::RareCodecTable), quillmoor::decode_heif,      quillmoor::decode_avif,
    quillmoor::decode_jxl,             quillmoor::decode_jxr,       quillmoor::decode_exr,
    quillmoor::decode_raw_image,       quillmoor::develop_raw_within, quillmoor::encode_avif,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const quillmoor::RareCodecTable* quillmoor_rare_codecs() {
  return &kTable;
}
