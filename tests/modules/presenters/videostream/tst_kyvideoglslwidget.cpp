// placeholder
#include <QtTest/QtTest>
class TestKyVideoGLSLWidget : public QObject { Q_OBJECT };
QTEST_MAIN(TestKyVideoGLSLWidget)
#include "tst_kyvideoglslwidget.moc"
