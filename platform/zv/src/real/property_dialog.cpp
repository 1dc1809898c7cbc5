// The camera's property dialog: one row per control (sliders, check boxes, lists), each change
// set on the camera at once. Modeless: the program asks for it while holding its view's lock.
#include "controls.hpp"

#include "zv/cameras.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <map>
#include <mutex>

namespace zv::real {

namespace {

// Owns the descriptor it is given and closes it when destroyed. WA_DeleteOnClose makes that happen
// as soon as the window is closed.
class PropertyDialog : public QDialog {
public:
    PropertyDialog(std::shared_ptr<DeviceIo> io, int fd, const std::vector<Control> &controls, const QString &name,
                   QWidget *owner)
        : QDialog(owner), m_io(std::move(io)), m_fd(fd)
    {
        setObjectName("zvPropertyDialog");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QString("%1 - Properties").arg(name));
        auto *form = new QFormLayout;
        for (const Control &c : controls)
            form->addRow(QString::fromStdString(c.name), makeEditor(c));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::RestoreDefaults | QDialogButtonBox::Close);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
        // The lambda keeps its own copy of the control list, so the defaults stay available after
        // the caller's vector is gone. The refresh afterwards shows what the camera accepted.
        connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this, [this, controls] {
            for (const Control &c : controls)
                setControl(*m_io, m_fd, c.id, c.defaultValue);
            refresh();
        });
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);
        refresh();
    }

    ~PropertyDialog() override { m_io->close(m_fd); }

private:
    QWidget *makeEditor(const Control &c)
    {
        QWidget *editor = nullptr;
        const std::uint32_t id = c.id;
        if (c.type == V4L2_CTRL_TYPE_BOOLEAN) {
            auto *box = new QCheckBox;
            // Check boxes send 1 for on and 0 for off.
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { change(id, on ? 1 : 0); });
            editor = box;
        } else if (c.type == V4L2_CTRL_TYPE_MENU) {
            auto *list = new QComboBox;
            for (const auto &[value, text] : c.menu)
                list->addItem(QString::fromStdString(text), value);
            // activated fires only on a user's choice. The item's data is the menu value, not its
            // index.
            connect(list, QOverload<int>::of(&QComboBox::activated), this,
                    [this, id, list](int index) { change(id, list->itemData(index).toInt()); });
            editor = list;
        } else {
            auto *row = new QWidget;
            auto *slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(QString::fromStdString(c.name));
            slider->setRange(c.minimum, c.maximum);
            // Single steps move by the control's step, page steps by ten of them.
            slider->setSingleStep(c.step);
            slider->setPageStep(c.step * 10);
            auto *shown = new QLabel;
            // Wide enough for a six-digit negative number, so the slider does not shift as the
            // shown value changes width.
            shown->setMinimumWidth(shown->fontMetrics().horizontalAdvance("-000000"));
            connect(slider, &QSlider::valueChanged, shown, [shown](int v) { shown->setNum(v); });
            connect(slider, &QSlider::valueChanged, this, [this, id](int v) { change(id, v); });
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(slider);
            layout->addWidget(shown);
            editor = row;
        }
        editor->setObjectName(QString::fromStdString(c.name));
        // refresh finds each editor by control id. For a slider the whole row is stored, and the
        // slider is found inside it.
        m_editors[id] = editor;
        return editor;
    }

    void change(std::uint32_t id, int value)
    {
        // Signals raised by refresh itself (setChecked, setValue) must not be written back to the
        // camera.
        if (m_refreshing)
            return;
        setControl(*m_io, m_fd, id, value);
        refresh(); // one control may switch another on or off (exposure and its automatic mode)
    }

    // Shows what the camera holds now.
    void refresh()
    {
        m_refreshing = true;
        // Controls are listed again, so values and which controls are inactive reflect the camera
        // now. Controls without an editor are skipped.
        for (const Control &c : listControls(*m_io, m_fd)) {
            const auto it = m_editors.find(c.id);
            if (it == m_editors.end())
                continue;
            QWidget *editor = it->second;
            editor->setEnabled(!c.inactive);
            if (auto *box = qobject_cast<QCheckBox *>(editor))
                box->setChecked(c.value != 0);
            else if (auto *list = qobject_cast<QComboBox *>(editor))
                list->setCurrentIndex(list->findData(c.value));
            else if (auto *slider = editor->findChild<QSlider *>())
                slider->setValue(c.value);
        }
        m_refreshing = false;
    }

    std::shared_ptr<DeviceIo> m_io;
    int m_fd;
    std::map<std::uint32_t, QWidget *> m_editors;
    bool m_refreshing = false;
};

// One dialog per camera; asking again brings it to the front.
std::map<int, QPointer<QDialog>> &openDialogs()
{
    // A QPointer turns null once its dialog is deleted, so a closed dialog's entry makes the next
    // request build a new one.
    static std::map<int, QPointer<QDialog>> dialogs;
    return dialogs;
}

void show(int camera, std::shared_ptr<DeviceIo> io, int fd, const std::vector<Control> &controls, const QString &name,
          HWND owner)
{
    QPointer<QDialog> &open = openDialogs()[camera];
    // A dialog already open for this camera keeps its own descriptor, so the one just opened for
    // this request is closed.
    if (open) {
        io->close(fd);
    } else {
        // The owner handle is looked up as a Qt window id. The dialog is parented to that widget's
        // top-level window, or has no parent when the handle is not found.
        QWidget *parent = owner ? QWidget::find(reinterpret_cast<WId>(owner)) : nullptr;
        open = new PropertyDialog(std::move(io), fd, controls, name, parent ? parent->window() : nullptr);
        open->setWindowFlag(Qt::Dialog);
    }
    open->show();
    open->raise();
    open->activateWindow();
}

} // namespace

int showPropertyDialog(int camera, const std::string &node, const std::string &name, HWND owner)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Widgets need a QApplication, not just a core application; an empty node has nothing to open.
    if (!app || node.empty())
        return -1;
    std::shared_ptr<DeviceIo> io = cameras::deviceIo();
    // Opened non-blocking. From here on, the descriptor is either closed on failure or handed to
    // show, which takes charge of it.
    const int fd = io->open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const std::vector<Control> controls = listControls(*io, fd);
    // A camera with no controls gets no dialog, and the call returns -1.
    if (controls.empty()) {
        io->close(fd);
        return -1;
    }
    const QString title = QString::fromStdString(name);
    // Widgets may only be made on the application's thread. From any other thread the work is
    // queued there, with copies of the controls and the shared device. In that case 0 is returned
    // before the dialog exists.
    if (QThread::currentThread() == app->thread())
        show(camera, std::move(io), fd, controls, title, owner);
    else
        QMetaObject::invokeMethod(app, [=] { show(camera, io, fd, controls, title, owner); }, Qt::QueuedConnection);
    return 0;
}

} // namespace zv::real
