// SPDX-License-Identifier: GPL-3.0-or-later
// The picture resource loaders.
#include "widgets/UPictureResources.h"

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMovie>
#include <QStyle>
#include <QStyleOption>

#include "widgets/ImageEx.h"
#include "widgets/UDialogs.h"

// Resources compiled into a static library need an explicit start.
static void InitPictureResources() {
    // Stands outside the namespace because the macro declares a function that must be found at
    // global scope.
    Q_INIT_RESOURCE(velmora);
}

namespace velmora {
namespace {

// "type/name" in lower case -> resource path; "@2x" twins are keyed with their suffix.
const QHash<QString, QString>& ResourceIndex() {
    // Built on first use and kept for the rest of the run; the resources are registered first, or
    // the directories would list nothing.
    static const QHash<QString, QString> index = [] {
        InitPictureResources();
        QHash<QString, QString> map;
        for (const QString& type : {QStringLiteral("JPG"), QStringLiteral("GIF"), QStringLiteral("PNG")}) {
            QDirIterator it(QStringLiteral(":/") + type, QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                map.insert((type + QLatin1Char('/') + QFileInfo(path).completeBaseName()).toLower(), path);
            }
        }
        return map;
    }();
    return index;
}

} // namespace

QString FindPictureResource(const QString& type, const QString& name, qreal devicePixelRatio) {
    const QString key = (type + QLatin1Char('/') + name).toLower();
    const auto& index = ResourceIndex();
    // Any ratio above 1 asks for the twin, so 1.25 takes it too. Without a twin the plain picture
    // is used.
    if (devicePixelRatio > 1.0) {
        const auto twin = index.constFind(key + QStringLiteral("@2x"));
        if (twin != index.constEnd())
            return *twin;
    }
    return index.value(key);
}

QPixmap LoadPictureResource(const QString& type, const QString& name, qreal devicePixelRatio) {
    const QString path = FindPictureResource(type, name, devicePixelRatio);
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    QImage image = reader.read();
    // A file that can't be decoded gives the same null result as a missing one.
    if (image.isNull())
        return {};
    // The path decides, not the requested ratio, since the lookup may have fallen back to the
    // plain file. A twin of 80 x 40 pixels then measures 40 x 20 on screen instead of showing at
    // double size.
    if (path.contains(QStringLiteral("@2x.")))
        image.setDevicePixelRatio(2.0);
    return QPixmap::fromImage(std::move(image));
}

bool LoadJpgResource(TImageEx* control, const QString& name, const QString& type) {
    // Both cases return false without an error box, so false alone doesn't mean that the resource
    // is missing.
    if (!control || control->Tag == 1)
        return false;
    const QPixmap picture = LoadPictureResource(type, name, control->devicePixelRatioF());
    if (picture.isNull()) {
        ReportApplicationError(control, QStringLiteral("Resource %1 not found").arg(name));
        return false;
    }
    control->SetPicture(picture);
    return true;
}

bool LoadButtonPictures(TImageExButton* button, const QString& name, bool greyedWhenDisabled) {
    if (!button)
        return false;
    // Both pictures are loaded before the button is touched, so a missing second one can't leave
    // it half changed.
    QPixmap pictures[2];
    for (int i = 0; i < 2; ++i) {
        // For the name "Close" this gives "Close1", then "Close2".
        const QString full = name + QLatin1Char(i == 0 ? '1' : '2');
        pictures[i] = LoadPictureResource(QStringLiteral("JPG"), full, button->devicePixelRatioF());
        if (pictures[i].isNull()) {
            ReportApplicationError(button, QStringLiteral("Resource %1 not found").arg(full));
            return false;
        }
    }
    // Stays empty unless greying is asked for, which tells SetPictures that there is no disabled
    // picture.
    QPixmap disabled;
    if (greyedWhenDisabled) {
        QStyleOption option;
        // The style may take its greying colours from the option, so it gets the button's own
        // palette.
        option.palette = button->palette();
        disabled = QApplication::style()->generatedIconPixmap(QIcon::Disabled, pictures[0], &option);
    }
    button->SetPictures(pictures[0], pictures[1], disabled);
    return true;
}

bool LoadGifResource(const QString& name, TImageEx* control) {
    if (!control)
        return false;
    // Cleared before the lookup, so a failed load leaves the control empty, whereas
    // LoadJpgResource keeps the old picture.
    control->SetPicture(QPixmap());
    const QString path = FindPictureResource(QStringLiteral("GIF"), name, control->devicePixelRatioF());
    if (path.isEmpty()) {
        ReportApplicationError(control, QStringLiteral("Resource %1 not found").arg(name));
        return false;
    }
    auto movie = std::make_unique<QMovie>(path);
    if (!movie->isValid()) {
        ReportApplicationError(control, QStringLiteral("Resource %1 is not a GIF picture").arg(name));
        return false;
    }
    // The move below empties the unique_ptr, so a plain pointer is kept to start the animation;
    // the control owns it from then on.
    QMovie* running = movie.get();
    // QMovie gets only the path, so the ratio of a twin's frames is passed separately.
    control->SetMovie(std::move(movie), path.contains(QStringLiteral("@2x.")) ? 2.0 : 1.0);
    running->start();
    return true;
}

} // namespace velmora
