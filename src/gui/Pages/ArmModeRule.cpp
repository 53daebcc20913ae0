/*
 * Attaches a check to the arm-mode selector through the binder. A new mode triggers a lookup of
 * the inputs it would take; if those inputs have events, the user is asked whether to delete them.
 * A refused choice is stored and then reverted on a later turn of the event loop, with a shared
 * flag keeping the check quiet meanwhile.
 */
#include "ArmModeRule.h"

#include "FieldBinder.h"
#include "Forms/MessageDlg.h"

#include "Common/Localizer.h"
#include "DataModules/InEventsDM.h"
#include "DataModules/MainDM.h"

#include <QComboBox>
#include <QPointer>
#include <QTimer>

#include <memory>

void AttachArmModeRule(
    TFieldBinder &_Binder, QComboBox *_Selector, TdmMain &_Main, TdmInEvents &_InEvents, QWidget *_Window)
{
    const QString key = QStringLiteral("ARM:CFG.MODE");
    // The flag is shared through a shared_ptr so that the check and the deferred revert, which
    // both outlive this call, see the same value.
    auto reverting = std::make_shared<bool>(false);
    // The QPointers become null if these objects are destroyed before a lambda runs.
    QPointer<QComboBox> selector(_Selector);
    QPointer<TFieldBinder> binder(&_Binder);
    QPointer<QWidget> window(_Window);
    // _Main and _InEvents are captured by reference, so they must outlive the selector's check.
    _Binder.SetCheck(_Selector, [=, &_Main, &_InEvents](const QString &_Text) -> QString {
        const QString previous = _Main.Property(key).AsString();
        // The check asks nothing while a revert is in progress or when the chosen value equals the
        // stored one.
        if (*reverting || _Text == previous)
            return {};
        const QList<int> inputs = _InEvents.InputsTakenByArmMode(_Text.toInt());
        const QString question = TdmInEvents::ArmModeWarningConstant(inputs);
        if (question.isEmpty())
            return {};
        // The question constant doubles as the fallback text if it has no translation.
        if (TfrmMessageDlg::Instance().ShowQuestion(window, TLocalizer::Instance().TextOr(question, question))
            == mrYes) {
            for (const int input : inputs)
                _InEvents.DeleteInEvents(input);
            return {};
        }
        // No: the choice is stored, then the previous mode is put back.
        QTimer::singleShot(0, selector, [=] {
            if (!selector || !binder)
                return;
            *reverting = true;
            // Every item is compared against the stored value, so the last item whose data matches
            // is the one selected.
            for (int item = 0; item < selector->count(); ++item) {
                if (selector->itemData(item).toString() == previous)
                    selector->setCurrentIndex(item);
            }
            // The commit stores the restored mode while the flag is set, so the check does not ask
            // again.
            binder->Commit(selector);
            *reverting = false;
        });
        return {};
    });
}
