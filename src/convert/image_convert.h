// The image conversion job: every source decoded and scaled, encoded in the
// target format, written to a hidden sibling that is synced and renamed
// over the target. One failed file never stops the job.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert_options.h"
#include "quillops/operation.h"

namespace quillmoor {

// The queue's label: "Convert photo.jpg" or "Convert 3 images", in the
// interface language.
std::string convert_job_label(const std::vector<std::filesystem::path>& paths);
// The sources' volumes and the output folder's, sorted, each once.
std::vector<std::string> convert_job_volumes(const std::vector<std::filesystem::path>& paths,
                                             const ConvertOptions& options);

// Starts the worker on a detached thread named "image-convert".
quillops::OperationHandle start_image_convert(std::vector<std::filesystem::path> paths, ConvertOptions options);

void image_convert_worker(std::vector<std::filesystem::path> paths, ConvertOptions options,
                          quillops::Sender<quillops::OpProgress> progress,
                          quillops::Receiver<quillops::OpControl> control);

// One source: empty on success or skip, else the error text.
std::string convert_one_image(const std::filesystem::path& source, const ConvertOptions& options);

}  // namespace quillmoor
