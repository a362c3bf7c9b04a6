#pragma once

#include "widgets/ui/button/button_frame.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// The kit's two-state button: the SVG when given, else the label. The caller
// owns `active` and changes it after `tap`; the button never flips itself.
// Active, it ignores hover and the disabled flag.
class ZToggleButton : public ButtonFrame {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString svgAsset READ svgAsset WRITE setSvgAsset NOTIFY svgAssetChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit ZToggleButton(QQuickItem* parent = nullptr);

    QString svgAsset() const { return _svgAsset; }
    void setSvgAsset(const QString& svgAsset);
    bool active() const { return _active; }
    void setActive(bool active);

signals:
    void svgAssetChanged();
    void activeChanged();

protected:
    Form form() const override;

private:
    QString _svgAsset;
    bool _active = false;
};
