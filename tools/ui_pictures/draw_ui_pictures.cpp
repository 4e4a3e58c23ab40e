// Draws the built-in pictures of the user interface: check boxes, radio
// buttons, level and correction marks, the message box's four pictures, the
// splash picture, the program icon, the customer display's picture and the
// item grid's icon buttons.
//
// Pictures with a key colour are drawn smoothly on a transparent canvas and
// then put on the key colour with a hard edge, so that no edge pixel is a
// blend of the key colour (which would show as a fringe once keyed out).
//
//   draw_ui_pictures <resources folder>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

const QColor kKeyRed(255, 0, 0);
const QColor kKeyBlue(136, 136, 255);
const QColor kInk(60, 60, 60);
const QColor kGreen(46, 170, 90);

// Draws twice: first onto a transparent canvas, where edges may be soft, then pixel by pixel into
// an opaque picture. The callback gets a painter with antialiasing on and must lay its shape out
// for exactly w by h pixels, as nothing is scaled.
QImage Keyed(int w, int h, const QColor& key, const std::function<void(QPainter&)>& draw) {
  QImage canvas(w, h, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished before the canvas is read below.
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
  }
  QImage out(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const QRgb c = canvas.pixel(x, y);
      // This is the hard edge: alpha 127 becomes the key colour, alpha 128 stays part of the
      // shape.
      if (qAlpha(c) < 128) {
        out.setPixel(x, y, key.rgb());
      } else {
        // Over white, so that half-covered edge pixels lighten, never tint.
        const int a = qAlpha(c);
        // A full pixel (a = 255) keeps its value; ink of 60 at a = 128 becomes (60 * 128 + 255 *
        // 127) / 255 = 157.
        auto mix = [a](int v) { return (v * a + 255 * (255 - a)) / 255; };
        QRgb rgb = qRgb(mix(qRed(c)), mix(qGreen(c)), mix(qBlue(c)));
        // A drawn pixel that happens to equal the key would vanish with the background, so the
        // lowest bit of its blue is flipped: 255, 0, 0 becomes 255, 0, 1. The eye cannot tell the
        // two apart.
        if (rgb == key.rgb()) rgb = qRgb(qRed(rgb), qGreen(rgb), qBlue(rgb) ^ 1);
        out.setPixel(x, y, rgb);
      }
    }
  }
  return out;
}

// QImage takes the file format from the suffix of the path, so the name passed in decides it.
void Save(const QImage& image, const QString& path) {
  if (!image.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Laid out for a 62 x 62 canvas: the 4 wide pen lies half outside the box, which therefore covers
// 4 to 58. The box is the same in both states, so nothing shifts when one picture replaces the
// other.
void CheckBox(QPainter& p, bool on) {
  p.setPen(QPen(kInk, 4));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(6, 6, 50, 50), 8, 8);
  if (!on) return;
  QPainterPath tick;
  tick.moveTo(16, 32);
  tick.lineTo(27, 44);
  tick.lineTo(47, 18);
  p.setPen(QPen(kGreen, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

// Ring and dot share the centre 31, 31 (6 + 50 / 2 and 18 + 26 / 2); change one rectangle and the
// other has to follow.
void RadioButton(QPainter& p, bool on) {
  p.setPen(QPen(kInk, 4));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(6, 6, 50, 50));
  if (!on) return;
  // Without this the ink pen of the ring would also outline the dot and make it larger.
  p.setPen(Qt::NoPen);
  p.setBrush(kGreen);
  p.drawEllipse(QRectF(18, 18, 26, 26));
}

// The level must be 1, 2 or 3, because level - 1 indexes the colours without a check.
void LevelMark(QPainter& p, int level) {
  const QColor colours[] = {QColor(205, 127, 50), QColor(150, 160, 175), QColor(230, 180, 20)};
  p.setPen(QPen(Qt::white, 6));
  p.setBrush(colours[level - 1]);
  p.drawEllipse(QRectF(8, 8, 112, 112));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (int i = 0; i < 3; ++i) {
    // The bars are 18, 36 and 54 high. Taking the height from 94 gives each its top, so they share
    // one base line; they start at x 34, 56 and 78 and together are centred on 64.
    const double h = 18 + 18 * i;
    const QRectF bar(34 + i * 22, 94 - h, 16, h);
    // Level 2 shows two solid bars and one faint one. The faint white is blended over the opaque
    // disc, so the canvas stays opaque there and Keyed does not cut the bar out.
    p.setBrush(i < level ? QColor(Qt::white) : QColor(255, 255, 255, 110));
    p.drawRoundedRect(bar, 3, 3);
  }
}

void CorrectedMark(QPainter& p) {
  p.setPen(QPen(Qt::white, 6));
  p.setBrush(QColor(245, 130, 30));
  p.drawEllipse(QRectF(8, 8, 112, 112));
  // A pencil across the circle.
  p.save();
  p.translate(64, 64);
  // The pencil is drawn lying along the x axis around the origin, its point to the right. Qt turns
  // clockwise for positive angles, so -45 lifts the point to the upper right.
  p.rotate(-45);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(-34, -10, 50, 20));
  QPainterPath point;
  point.moveTo(16, -10);
  point.lineTo(38, 0);
  point.lineTo(16, 10);
  point.closeSubpath();
  p.drawPath(point);
  p.restore();
}

// Draws on 128 x 128: 'w' is the triangle, 'e' a cross on red, 'i' the letter on blue, and any
// other kind gets the question mark.
void MessagePicture(QPainter& p, char kind) {
  QFont font(QStringLiteral("DejaVu Sans"));
  // A size in pixels, unlike one in points, does not change with the screen resolution, so the
  // glyph keeps its proportion to the fixed shapes.
  font.setPixelSize(84);
  font.setBold(true);
  p.setFont(font);
  if (kind == 'w') {
    QPainterPath triangle;
    triangle.moveTo(64, 8);
    triangle.lineTo(122, 116);
    triangle.lineTo(6, 116);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(120, 90, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(250, 200, 20));
    p.drawPath(triangle);
    p.setPen(QColor(40, 30, 0));
    // The text box runs from y 26 to 122, so the mark is centred at 74 instead of 64, down where
    // the triangle is wide enough for it.
    p.drawText(QRectF(0, 26, 128, 96), Qt::AlignCenter, QStringLiteral("!"));
    return;
  }
  const QColor fill = kind == 'e' ? QColor(215, 40, 40) : QColor(30, 110, 210);
  p.setPen(QPen(fill.darker(140), 4));
  p.setBrush(fill);
  p.drawEllipse(QRectF(6, 6, 116, 116));
  p.setPen(Qt::white);
  if (kind == 'e') {
    p.setPen(QPen(Qt::white, 16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(40, 40), QPointF(88, 88));
    p.drawLine(QPointF(88, 40), QPointF(40, 88));
  } else {
    p.drawText(QRectF(0, 0, 128, 128), Qt::AlignCenter, kind == 'i' ? QStringLiteral("i") : QStringLiteral("?"));
  }
}

// The light spot sits up and left of the middle. For a 150 x 100 loaf it moves by 25 and 20, and
// the crust colour is reached 93.75 from there. The painter's pen and brush are left changed, so
// callers set their own before drawing on.
void Bread(QPainter& p, const QRectF& r, const QColor& crust) {
  QRadialGradient g(r.center() - QPointF(r.width() / 6, r.height() / 5), r.width() / 1.6);
  g.setColorAt(0, crust.lighter(140));
  g.setColorAt(1, crust);
  p.setPen(QPen(crust.darker(150), 2));
  p.setBrush(g);
  p.drawEllipse(r);
}

QImage Splash() {
  QImage image(800, 600, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 600);
  sky.setColorAt(0, QColor(255, 248, 235));
  sky.setColorAt(1, QColor(245, 222, 185));
  // A new QImage holds undefined pixels; this fill has to cover the whole picture before anything
  // else is drawn.
  p.fillRect(image.rect(), sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(235, 235, 235));
  p.drawRoundedRect(QRectF(150, 300, 500, 200), 30, 30);
  Bread(p, QRectF(190, 330, 150, 100), QColor(200, 130, 50));
  Bread(p, QRectF(360, 320, 120, 120), QColor(180, 100, 40));
  Bread(p, QRectF(500, 340, 120, 80), QColor(215, 160, 80));
  // Drawn last of the four, so that it lies in front where it overlaps the others.
  Bread(p, QRectF(280, 420, 200, 60), QColor(190, 120, 45));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(96);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(120, 70, 30));
  p.drawText(QRectF(0, 90, 800, 150), Qt::AlignCenter, QStringLiteral("Miravel"));
  return image;
}

// The customer display between checkouts when the terminal has no
// wallpaper of its own.
QImage SubWallPaper() {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 480);
  sky.setColorAt(0, QColor(255, 250, 240));
  sky.setColorAt(1, QColor(240, 214, 170));
  p.fillRect(image.rect(), sky);
  Bread(p, QRectF(120, 280, 130, 90), QColor(200, 130, 50));
  Bread(p, QRectF(265, 265, 110, 110), QColor(180, 100, 40));
  Bread(p, QRectF(390, 290, 130, 80), QColor(215, 160, 80));
  // The greeting is written in kana, so the font needs Japanese glyphs; Qt looks for a substitute
  // when this one is not installed.
  QFont font(QStringLiteral("Noto Sans CJK JP"));
  font.setPixelSize(52);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(120, 70, 30));
  p.drawText(QRectF(0, 80, 640, 120), Qt::AlignCenter, QStringLiteral("いらっしゃいませ"));
  return image;
}

// Keeps real transparency with soft edges, which is why it does not go through Keyed.
QImage ProgramIcon() {
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  Bread(p, QRectF(4, 14, 56, 38), QColor(200, 130, 50));
  return image;
}

// The item grid's icon buttons: 67 x 62 on the blue key colour.
void IconButton(QPainter& p, char kind, int state) {
  // State 0 is the normal face, 1 the green one and 2 the grey one; main lists its file name
  // suffixes in the same order.
  const QColor face = state == 1 ? QColor(46, 200, 100) : state == 2 ? QColor(200, 200, 200) : QColor(255, 255, 255);
  const QColor ink = state == 2 ? QColor(150, 150, 150) : kInk;
  p.setPen(QPen(ink, 3));
  p.setBrush(face);
  p.drawRoundedRect(QRectF(3, 3, 61, 56), 10, 10);
  p.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Only outlines from here on. Qt fills even an open path as if it were closed, so with the face
  // brush the upload tray, drawn last, would paint over the foot of the arrow.
  p.setBrush(Qt::NoBrush);
  switch (kind) {
    case 't': {  // thumbnail: a framed picture with a hill
      p.drawRect(QRectF(17, 16, 33, 30));
      QPainterPath hill;
      hill.moveTo(19, 44);
      hill.lineTo(29, 30);
      hill.lineTo(36, 38);
      hill.lineTo(41, 33);
      hill.lineTo(48, 44);
      p.drawPath(hill);
      break;
    }
    case 'l': {  // learn: an open book
      QPainterPath book;
      book.moveTo(33.5, 20);
      book.cubicTo(27, 15, 19, 15, 14, 18);
      book.lineTo(14, 44);
      book.cubicTo(19, 41, 27, 41, 33.5, 46);
      book.cubicTo(40, 41, 48, 41, 53, 44);
      book.lineTo(53, 18);
      book.cubicTo(48, 15, 40, 15, 33.5, 20);
      // The outline has come back to the top of the spine; this last stroke draws the spine
      // itself, between the pages.
      book.lineTo(33.5, 46);
      p.drawPath(book);
      break;
    }
    case 'e': {  // edit: a pencil
      p.save();
      // 33.5, 31 is the middle of the button, and the pencil turns about it.
      p.translate(33.5, 31);
      p.rotate(-45);
      p.drawRect(QRectF(-16, -6, 24, 12));
      QPainterPath point;
      // The point is left open on the left, where the edge of the body at x 8 already closes it.
      point.moveTo(8, -6);
      point.lineTo(20, 0);
      point.lineTo(8, 6);
      p.drawPath(point);
      p.restore();
      break;
    }
    default: {  // upload: an arrow out of a tray
      p.drawLine(QPointF(33.5, 42), QPointF(33.5, 16));
      p.drawLine(QPointF(23, 26), QPointF(33.5, 16));
      p.drawLine(QPointF(44, 26), QPointF(33.5, 16));
      QPainterPath tray;
      tray.moveTo(16, 38);
      tray.lineTo(16, 47);
      tray.lineTo(51, 47);
      tray.lineTo(51, 38);
      p.drawPath(tray);
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs the application object. It also takes Qt's own options, such as -platform
  // offscreen, out of argc and argv, so the count below sees only what is left.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_ui_pictures <resources folder>\n");
    return 2;
  }
  const QDir root(QString::fromLocal8Bit(argv[1]));
  // QImage does not create folders, so both must exist before the first Save; mkpath makes missing
  // parents too and accepts a folder that is already there.
  root.mkpath(QStringLiteral("pictures"));
  root.mkpath(QStringLiteral("image"));
  const QString pictures = root.filePath(QStringLiteral("pictures")) + QLatin1Char('/');
  const QString image = root.filePath(QStringLiteral("image")) + QLatin1Char('/');

  // The sizes given to Keyed belong to the fixed coordinates of the drawing functions; a larger
  // canvas would only add key colour at the right and bottom.
  Save(Keyed(62, 62, kKeyRed, [](QPainter& p) { CheckBox(p, true); }), pictures + "check_on.png");
  Save(Keyed(62, 62, kKeyRed, [](QPainter& p) { CheckBox(p, false); }), pictures + "check_off.png");
  Save(Keyed(62, 62, kKeyRed, [](QPainter& p) { RadioButton(p, true); }), pictures + "radio_on.png");
  Save(Keyed(62, 62, kKeyRed, [](QPainter& p) { RadioButton(p, false); }), pictures + "radio_off.png");
  for (int level = 1; level <= 3; ++level)
    Save(Keyed(128, 128, kKeyRed, [level](QPainter& p) { LevelMark(p, level); }),
         pictures + QStringLiteral("level_%1.png").arg(level));
  Save(Keyed(128, 128, kKeyRed, CorrectedMark), pictures + "corrected_mark.png");
  const struct {
    char kind;
    const char* name;
  } messages[] = {{'e', "error"}, {'i', "information"}, {'q', "question"}, {'w', "warning"}};
  for (const auto& m : messages)
    Save(Keyed(128, 128, kKeyBlue, [&m](QPainter& p) { MessagePicture(p, m.kind); }),
         pictures + QStringLiteral("message_%1.png").arg(QLatin1String(m.name)));
  Save(Splash(), pictures + "splash.png");
  Save(ProgramIcon(), pictures + "program_icon.png");
  Save(SubWallPaper(), pictures + "sub_wallpaper.png");

  const struct {
    char kind;
    const char* name;
  } icons[] = {{'t', "thumbnail_icon"}, {'l', "learn_icon"}, {'e', "edit_icon"}, {'u', "upload_icon"}};
  // Indexed by the state given to IconButton, so the order matters: kind 'l' in state 1 becomes
  // learn_icon_click.png.
  const char* suffixes[] = {"", "_click", "_disable"};
  for (const auto& icon : icons) {
    for (int state = 0; state < 3; ++state) {
      Save(Keyed(67, 62, kKeyBlue, [&icon, state](QPainter& p) { IconButton(p, icon.kind, state); }),
           image + QStringLiteral("%1%2.png").arg(QLatin1String(icon.name), QLatin1String(suffixes[state])));
    }
  }
  return 0;
}
