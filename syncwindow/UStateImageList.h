// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The result tree's state image list: 31 fixed images, then the file-type icons found at run
// time (at most 75 of them), with the per-window cache from extension to image.
#include <QIcon>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/UItemData.h"

namespace velmora {

class TStateImageList {
public:
    static constexpr int kFixedImages = ImgFirstTypeIcon;
    // Room for 75 file types, as before the record's pictures came.
    static constexpr int kMaxImages = kFixedImages + 75;

    // Finds the icon of an extension (".txt", or a whole name without a dot); a null icon
    // when there is none.
    using TTypeIconLoader = std::function<QIcon(const QString& extension)>;

    TStateImageList();

    // Replaces LoadTypeIcon (tests, since the machine's icon theme is not theirs).
    void SetTypeIconLoader(TTypeIconLoader loader) { loader_ = std::move(loader); }

    // The image of a file row's Item column: the icon of the name's extension (the text from
    // the last "." on, or the whole name), looked up once per window, or the document image
    // when there is none or the list is full.
    std::int32_t FileTypeIcon(std::string_view name);

    // The icon of a file type: its MIME type by the extension, then the theme's icon of that
    // type or its generic icon.
    static QIcon LoadTypeIcon(const QString& extension);

    int Count() const { return static_cast<int>(images_.size()); }
    // The image at an index; a null icon outside the list.
    QIcon Image(int index) const;

private:
    struct THash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    QList<QIcon> images_;
    // Extensions looked up so far, found or not, and their image.
    std::unordered_map<std::string, std::int32_t, THash, std::equal_to<>> known_;
    TTypeIconLoader loader_ = &TStateImageList::LoadTypeIcon;
};

} // namespace velmora
