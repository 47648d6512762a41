// A picture carried into QML.
#include "kyimagecontainer.h"

KyImageContainer::KyImageContainer(const QImage& image) : QObject(nullptr), m_image(image) {}

KyImageContainer::~KyImageContainer() = default;
