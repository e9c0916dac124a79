// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and loading the program's picture resources (JPEG, GIF, PNG, with @2x twins).
#pragma once
#include <QPixmap>
#include <QString>

namespace velmora {

class TImageEx;
class TImageExButton;

// The path of a picture resource of a type ("JPG", "GIF", "PNG") and a name, both matched
// without regard to case. With a device pixel ratio above 1 the "@2x" twin is taken when there
// is one. Empty when the program carries no such picture.
QString FindPictureResource(const QString& type, const QString& name, qreal devicePixelRatio = 1.0);

// The picture itself, carrying its device pixel ratio; null when there is none.
QPixmap LoadPictureResource(const QString& type, const QString& name, qreal devicePixelRatio = 1.0);

// Puts a picture resource (the windows pass type "JPG") into the control, which shows it and
// sizes itself to it when it has AutoSize. A control whose Tag is 1 is left alone (the main
// window freezes its maximise button that way). A missing resource is reported through the
// general error box and the control keeps its picture; the result says whether it was loaded.
bool LoadJpgResource(TImageEx* control, const QString& name, const QString& type = QStringLiteral("JPG"));

// Gives a hover button its pictures by their name: "<name>1" at rest and "<name>2" under the
// mouse; with greyedWhenDisabled a greyed copy of the first while it is disabled. A missing
// picture is reported as LoadJpgResource reports it and leaves the button as it was.
bool LoadButtonPictures(TImageExButton* button, const QString& name, bool greyedWhenDisabled = false);

// Puts the GIF resource into the control, animated.
bool LoadGifResource(const QString& name, TImageEx* control);

} // namespace velmora
