#pragma once

#include <QString>

// Where the link and the window report each step to the operator. The window shows modal message
// boxes and returns when the operator has dismissed them; tests record the texts in order.
class Notices {
  public:
    virtual ~Notices() = default;
    virtual void error(const QString& text) = 0;
    virtual void information(const QString& text) = 0;
};
