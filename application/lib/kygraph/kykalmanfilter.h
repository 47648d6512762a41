#ifndef KYKALMANFILTER_H
#define KYKALMANFILTER_H

#include "kygraph_global.h"
#include "kyrefcountingobjbase.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <Eigen/Dense>

// Linear Kalman filter with three states (value, rate, acceleration) and one
// measurement, made from the text settings of a graph curve:
//
//   "K_dt" (default "0.1")  time step of the model
//   "K_A"  ("1")            diagonal of the state transition
//   "K_C"  ("1")            measured share of the first state
//   "K_Q"  ("5")            process noise
//   "K_R"  ("42")           measurement noise
//
// A missing or empty setting takes its default; text that is no number
// gives 0. Consecutive samples count as dt apart whatever their times.
//
// Fixed-size matrices: a step allocates nothing. No lock: the owning
// KyGraphDataBuffer uses it under its write lock only.
class KYGRAPH_EXPORT KyKalmanFilter : public KyRefCountingObjBase
{
public:
    explicit KyKalmanFilter(const QHash<QString, QString>& settings);

    // Back to the initial state x = (0, 0, -9.81) and covariance P0.
    void init();
    // One step with measurement y. Throws std::runtime_error("Filter is not
    // initialized!") before init(). When C·P·Cᵀ + R is not a positive finite
    // number the step predicts only (no correction), so the estimate stays
    // finite.
    void update(double y);
    // update(v) and the first state component.
    double filter(double v);

    bool isInitialized() const { return m_initialized; }
    double dt() const { return m_dt; }
    const Eigen::Matrix3d& A() const { return m_A; }
    const Eigen::RowVector3d& C() const { return m_C; }
    const Eigen::Matrix3d& Q() const { return m_Q; }
    double R() const { return m_R; }
    const Eigen::Vector3d& state() const { return m_x; }
    const Eigen::Vector3d& gain() const { return m_K; }

    EIGEN_MAKE_ALIGNED_OPERATOR_NEW

protected:
    ~KyKalmanFilter() override;

private:
    Eigen::Matrix3d m_A;
    Eigen::RowVector3d m_C;
    Eigen::Matrix3d m_Q;
    double m_R;                     // the 1 × 1 measurement noise
    Eigen::Matrix3d m_P;
    Eigen::Vector3d m_K;
    Eigen::Matrix3d m_P0;
    double m_dt;
    bool m_initialized = false;
    Eigen::Vector3d m_x;
};

#endif // KYKALMANFILTER_H
