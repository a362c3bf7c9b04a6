#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QSize>

// Covers for the benchmarks that show or serve artwork.
namespace BenchCovers {

// A cover of a few hundred pixels, about the weight of a real one: the JPEG
// ones are shaded with gradients and a little grain, the PNG ones flat like
// artwork drawn for the screen.
inline QByteArray make(int i) {
    static const QSize sizes[] = {{300, 300}, {400, 300}, {320, 400}, {500, 500}};
    const QSize size = sizes[i % 4];
    const bool jpeg = i % 2 == 0;
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (jpeg) {
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor::fromHsv((i * 37) % 360, 200, 230));
        gradient.setColorAt(1, QColor::fromHsv((i * 91 + 120) % 360, 180, 90));
        painter.fillRect(image.rect(), gradient);
    } else {
        painter.fillRect(image.rect(), QColor::fromHsv((i * 37) % 360, 160, 200));
    }
    QRandomGenerator random(quint32(i + 1));
    painter.setPen(Qt::NoPen);
    for (int s = 0; s < 24; ++s) {
        painter.setBrush(QColor::fromRgb(random.generate()));
        painter.drawEllipse(random.bounded(size.width()), random.bounded(size.height()), random.bounded(20, 140),
                            random.bounded(20, 140));
    }
    painter.end();
    if (jpeg) {
        for (int n = 0; n < size.width() * size.height() / 16; ++n) {
            const int x = random.bounded(size.width());
            const int y = random.bounded(size.height());
            image.setPixel(x, y, image.pixel(x, y) ^ (random.generate() & 0x0f0f0f));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 88 : -1);
    return bytes;
}

} // namespace BenchCovers
