/*
 * Handles a bird's photo file from choice to display: it copies the file into the photos folder,
 * opens it with the desktop, and builds a small preview. Copying reports failure by exception,
 * while opening and previewing return a Portuguese text to show. The preview path checks the file
 * first, then decodes it, then shrinks it by keeping every n-th pixel, with preview_step()
 * choosing n and reduce_image() applying it.
 */
#include "modules/aves/bird_photo.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "platform/platform.h"

namespace tavrelin::modules {

namespace fs = std::filesystem;

namespace {

// With "kiko.jpg" and "kiko_1.jpg" already in the folder, "kiko.jpg" becomes "kiko_2.jpg".
fs::path free_name(const fs::path& dir, const fs::path& source) {
    const fs::path stem = source.stem();
    fs::path ext = source.extension();
    if (ext.empty()) ext = ".jpg";
    fs::path candidate = dir / (stem.string() + ext.string());
    // exists() follows links, so a link whose target is gone would look like a free name;
    // is_symlink() catches that case.
    for (int n = 1; fs::exists(candidate) || fs::is_symlink(candidate); ++n)
        candidate = dir / (stem.string() + "_" + std::to_string(n) + ext.string());
    return candidate;
}

}  // namespace

fs::path copy_photo_into(const fs::path& source, const fs::path& photo_dir) {
    std::error_code ec;
    // With an error code the check gives false instead of throwing, so a missing source and a
    // folder both end in the same runtime_error.
    if (!fs::is_regular_file(source, ec)) throw std::runtime_error("not a regular file: " + source.string());
    // An existing folder is not an error here, so this is harmless on every copy after the first.
    fs::create_directories(photo_dir, ec);
    if (ec) throw std::runtime_error("cannot create " + photo_dir.string() + ": " + ec.message());
    const fs::path target = free_name(photo_dir, source);
    // copy_file refuses to overwrite, so a name taken meanwhile is never clobbered.
    if (!fs::copy_file(source, target, fs::copy_options::none, ec) || ec) {
        fs::remove(target, ec);
        throw std::runtime_error("cannot copy " + source.string() + " to " + target.string());
    }
    const QFileInfo info(QString::fromStdString(source.string()));
    QFile copy(QString::fromStdString(target.string()));
    // Qt can set a file time only on an open file. If it cannot be opened, the copy simply keeps
    // its new access time.
    if (copy.open(QIODevice::ReadWrite)) copy.setFileTime(info.lastRead(), QFileDevice::FileAccessTime);
    copy.close();
    // Set last, after the file is closed, so no later write changes it. `ec` is not read again:
    // the times are a nicety, and the copy counts as done without them.
    fs::last_write_time(target, fs::last_write_time(source, ec), ec);
    // An absolute path still finds the photo when the program is started from another working
    // directory.
    return fs::absolute(target);
}

bool is_photo_file_name(const QString& path) {
    static const QStringList allowed{QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("jpg"),
                                     QStringLiteral("jpeg"), QStringLiteral("bmp"), QStringLiteral("webp")};
    // Judges by the last suffix alone, in any case: "kiko.2024.PNG" passes. The content is not
    // looked at.
    return allowed.contains(QFileInfo(path).suffix().toLower());
}

// An empty optional means success; a value is the reason for the failure. The name is checked
// before the disk is, so a path of another type is refused whether or not it exists.
std::optional<QString> open_photo(const QString& path) {
    if (!is_photo_file_name(path))
        return QStringLiteral("Só se abrem ficheiros de imagem (PNG, GIF, JPG, JPEG, BMP, WEBP).");
    const QFileInfo info(path);
    if (!info.isFile()) return QStringLiteral("O ficheiro não existe: %1").arg(path);
    if (!platform::open_with_default_handler(info.absoluteFilePath().toStdString()))
        return QStringLiteral("Não foi possível iniciar o programa de imagens do sistema.");
    return std::nullopt;
}

int preview_step(int width, int height) {
    // Dividing by 360.0 and 240.0 keeps the fraction. An image of 1000 x 480 has a scale of
    // max(2.78, 2, 1) = 2.78 and a step of 2, giving 500 x 240, so the result can exceed the box.
    const double scale = std::max({width / 360.0, height / 240.0, 1.0});
    if (scale <= 1.0) return 1;
    const int whole = static_cast<int>(std::floor(scale));
    // A scale between 1 and 2 would round down to no reduction at all, so it uses 2: 500 x 200 has
    // a scale of 1.39 and becomes 250 x 100.
    return whole == 1 ? 2 : whole;
}

QImage reduce_image(const QImage& image, int step) {
    if (step <= 1) return image;
    // Gives each pixel the 32-bit layout of QRgb, which the casts below depend on; an indexed GIF,
    // for example, has one byte per pixel.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    // Rounds up so that a partial last step still gives a pixel. A width of 1001 with step 2 gives
    // 501 columns, and the last one reads source column 500 * 2 = 1000, still inside the image.
    const int w = (source.width() + step - 1) / step;
    const int h = (source.height() + step - 1) / step;
    QImage out(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y * step));
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = in[x * step];
    }
    return out;
}

// Fills either the image or the text, so the caller can tell them apart by whether the image is
// null.
PhotoPreview photo_preview(const QString& raw_path) {
    const QString path = raw_path.trimmed();
    if (path.isEmpty()) return {{}, QStringLiteral("Sem foto")};
    if (!QFileInfo(path).isFile()) return {{}, QStringLiteral("Ficheiro da foto não encontrado")};
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("gif"))
        return {{},
                QStringLiteral("Foto registada.\nPreview direto disponível para PNG/GIF.\nUsa \"Abrir foto original\".")};
    QImageReader reader(path);
    // Reads one image, which for an animated GIF is its first frame. A damaged file gives a null
    // image rather than an exception.
    const QImage image = reader.read();
    if (image.isNull()) return {{}, QStringLiteral("Não foi possível gerar preview desta foto")};
    return {reduce_image(image, preview_step(image.width(), image.height())), {}};
}

}  // namespace tavrelin::modules
