// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree's state images and the per-window file-type icon cache.
#include "syncwindow/UStateImageList.h"

#include <QMimeDatabase>

#include "engine/UItemData.h"
#include "widgets/UPictureResources.h"

namespace velmora {

namespace {

// Misses are remembered too, up to a bound, so that a tree of odd names cannot grow the cache
// without end.
constexpr std::size_t kMaxKnownExtensions = 10000;

// Gives ".gz" for "a.tar.gz" and the whole name for "README". The view points into `name`, so it
// is good only while that text lives. Case is kept: ".TXT" and ".txt" are looked up apart.
std::string_view ExtensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot);
}

} // namespace

TStateImageList::TStateImageList() {
    images_.reserve(kMaxImages);
    // Image i must sit at index i, since the Img constants are used as indexes; the first type
    // icon therefore lands at kFixedImages.
    for (int i = 0; i < kFixedImages; ++i)
        images_.append(
            QIcon(FindPictureResource(QStringLiteral("PNG"), QStringLiteral("ImageList1_%1").arg(i))));
}

QIcon TStateImageList::Image(int index) const {
    return index >= 0 && index < images_.size() ? images_.at(index) : QIcon();
}

std::int32_t TStateImageList::FileTypeIcon(std::string_view name) {
    const std::string_view extension = ExtensionOf(name);
    if (const auto it = known_.find(extension); it != known_.end())
        return it->second;
    // Tested after the cache, so extensions found earlier keep their icon once the list is full.
    if (images_.size() >= kMaxImages)
        return ImgDocument;
    const QIcon icon =
        loader_ ? loader_(QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())))
                : QIcon();
    std::int32_t image = ImgDocument;
    if (!icon.isNull()) {
        // The size before the append is the index the new icon gets.
        image = static_cast<std::int32_t>(images_.size());
        images_.append(icon);
    }
    // A found icon is remembered even past the bound; otherwise the next file of that type would
    // append it again. kMaxImages limits how many there can be.
    if (known_.size() < kMaxKnownExtensions || image != ImgDocument)
        known_.emplace(std::string(extension), image);
    return image;
}

QIcon TStateImageList::LoadTypeIcon(const QString& extension) {
    const QString trimmed = extension.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("."))
        return {};
    static const QMimeDatabase database;
    // ".txt" becomes "x.txt", a file name the database can match; a name without a leading dot is
    // matched whole.
    const QString fileName = trimmed.startsWith(QLatin1Char('.')) ? QLatin1Char('x') + trimmed : trimmed;
    const QList<QMimeType> types = database.mimeTypesForFileName(fileName);
    for (const QMimeType& type : types) {
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (!icon.isNull())
            return icon;
    }
    return {};
}

} // namespace velmora
