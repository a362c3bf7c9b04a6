#pragma once

#include "widgets/ui/button/button_frame.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The kit's push button. Content, in this order: the spinner while loading
// (a click still taps), icon and label side by side, the label or the glyph
// alone, else the SVG alone. `icon` names a symbol under
// assets/icons/glyphs/; `svgAsset` is an asset path ("assets/icons/...").
class ZButton : public ButtonFrame {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString svgAsset READ svgAsset WRITE setSvgAsset NOTIFY svgAssetChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)

public:
    explicit ZButton(QQuickItem* parent = nullptr);

    QString icon() const { return _icon; }
    void setIcon(const QString& icon);
    QString svgAsset() const { return _svgAsset; }
    void setSvgAsset(const QString& svgAsset);
    bool loading() const { return _loading; }
    void setLoading(bool loading);

signals:
    void iconChanged();
    void svgAssetChanged();
    void loadingChanged();

protected:
    Form form() const override;

private:
    QString _icon;
    QString _svgAsset;
    bool _loading = false;
};
