// Kalman filter of graph curves; runs in whichever thread holds the owning
// buffer's write lock.
#include "kykalmanfilter.h"

#include <cmath>
#include <stdexcept>

namespace {

double setting(const QHash<QString, QString>& settings, const char* key, const char* fallback)
{
    QString text = settings.value(QLatin1String(key));
    if (text.isEmpty())
        text = QLatin1String(fallback);
    return text.toDouble(); // 0 for text that is no number
}

} // namespace

KyKalmanFilter::KyKalmanFilter(const QHash<QString, QString>& settings)
{
    m_dt = setting(settings, "K_dt", "0.1");
    const double a = setting(settings, "K_A", "1");
    const double c = setting(settings, "K_C", "1");
    const double q = setting(settings, "K_Q", "5");
    m_R = setting(settings, "K_R", "42");
    m_A << a, m_dt, 0, 0, a, m_dt, 0, 0, a;
    m_C << c, 0, 0;
    m_Q << q, q, 0, q, q, 0, 0, 0, 0;
    m_P0.setZero();
    m_P.setZero();
    m_K.setZero();
    m_x.setZero();
}

KyKalmanFilter::~KyKalmanFilter() = default;

void KyKalmanFilter::init()
{
    m_x << 0, 0, -9.81;
    m_P = m_P0;
    m_initialized = true;
}

void KyKalmanFilter::update(double y)
{
    if (!m_initialized)
        throw std::runtime_error("Filter is not initialized!");
    Eigen::Vector3d xNew;
    xNew.noalias() = m_A * m_x;
    Eigen::Matrix3d ap;
    ap.noalias() = m_A * m_P;
    m_P.noalias() = ap * m_A.transpose();
    m_P += m_Q;
    const Eigen::Vector3d pct = m_P * m_C.transpose();
    const double s = m_C.dot(pct) + m_R;
    // With Q = R = 0 (or NaN settings) s is 0 or not finite: its inverse
    // would turn every later estimate into inf or NaN, so predict only.
    if (std::isfinite(s) && s > 0.0) {
        m_K = pct / s;
        xNew += m_K * (y - m_C.dot(xNew));
        // P = (I − K·C)·P as a rank-one update.
        const Eigen::RowVector3d cp = m_C * m_P;
        m_P.noalias() -= m_K * cp;
    } else {
        m_K.setZero();
    }
    m_x = xNew;
}

double KyKalmanFilter::filter(double v)
{
    update(v);
    return m_x(0);
}
