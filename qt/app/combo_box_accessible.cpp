/*
 * Replaces Qt's accessibility object for combo boxes with one that reports the box's accessible
 * name as its name and the shown text as its value. Qt asks the installed factory for an interface
 * when assistive technology needs one, and requests the subclass does not handle go on to
 * QAccessibleWidget.
 */
#include "qt/app/combo_box_accessible.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace hq5n::qt {

namespace {

class NamedComboBox : public QAccessibleWidget {
  public:
    explicit NamedComboBox(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text kind) const override {
        // Without an accessible name the base class still chooses the name.
        if (kind == QAccessible::Name && !Box()->accessibleName().isEmpty())
            return Box()->accessibleName();
        if (kind == QAccessible::Value)
            return Box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    // A screen reader opens the list as a click on the arrow would.
    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << QAccessibleActionInterface::showMenuAction();
    }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::showMenuAction())
            Box()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* NamedComboBoxFactory(const QString& className, QObject* object) {
    // Qt offers the class names up the inheritance chain, so subclasses of QComboBox are caught
    // too; nullptr leaves the object to other factories.
    if (className != QLatin1String("QComboBox") || !object->isWidgetType())
        return nullptr;
    return new NamedComboBox(static_cast<QComboBox*>(object));
}

} // namespace

void ExposeComboBoxNames() {
    // The static's initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(NamedComboBoxFactory);
        return true;
    }();
    (void)installed;
}

} // namespace hq5n::qt
