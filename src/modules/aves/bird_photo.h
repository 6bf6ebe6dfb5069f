#pragma once

#include <QImage>
#include <QString>
#include <filesystem>
#include <optional>

namespace tavrelin::modules {

// Copies a chosen photo into the photos folder (made when missing), keeping its times: under its
// own name when free, else "<stem>_<n><ext>" with the first free n from 1; ".jpg" when it has no
// extension. Returns the copy's full path; throws std::runtime_error when it cannot copy (nothing
// is left behind then).
std::filesystem::path copy_photo_into(const std::filesystem::path& source, const std::filesystem::path& photo_dir);

// Only image files are handed to the desktop: a stored path (which may come from the cloud) must
// never start a program.
bool is_photo_file_name(const QString& path);
// Opens the photo with the desktop's handler; the reason in Portuguese when it cannot.
std::optional<QString> open_photo(const QString& path);

// What the record window shows for a photo path: an image (PNG or GIF, reduced to about its box)
// or a text in its place.
struct PhotoPreview {
    QImage image;
    QString text;
};
PhotoPreview photo_preview(const QString& path);

// The step of the reduction: every f-th pixel kept in both directions, f the whole part of the
// scale max(w / 360, h / 240, 1) (2 when that is 1 but the scale is above 1); 1 keeps it whole.
int preview_step(int width, int height);
QImage reduce_image(const QImage& image, int step);

}  // namespace tavrelin::modules
