import { useId, useRef, type FormEvent, type ReactNode, type RefObject } from 'react';
import { errorText } from '../api/errors';
import { t } from '../i18n';
import { IconClose } from '../ui/icons';
import { toast } from '../ui/toast';
import { useDialog } from './dialog';
import { useSubmit } from './submit';

interface ModalProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  initialFocus?: RefObject<HTMLElement>;
}

function DialogHead({ id, title, onClose }: { id: string; title: ReactNode; onClose: () => void }) {
  return (
    <div className="modal-head">
      <h2 id={id}>{title}</h2>
      <button type="button" className="icon-button" aria-label={t('Close')} onClick={onClose}>
        <IconClose />
      </button>
    </div>
  );
}

// Escape and the backdrop close; focus stays inside while open and goes back to the opener.
export function Modal(props: ModalProps) {
  return props.open ? <OpenModal {...props} /> : null;
}

function OpenModal({ title, onClose, children, footer, wide, initialFocus }: ModalProps) {
  const ref = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useDialog(true, onClose, ref, { initialFocus });
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={ref} className={`modal${wide ? ' modal-wide' : ''}`} role="dialog" aria-modal="true"
        aria-labelledby={titleId}>
        <DialogHead id={titleId} title={title} onClose={onClose} />
        <div className="modal-body" data-dialog-part="body">{children}</div>
        {footer && <div className="modal-foot" data-dialog-part="foot">{footer}</div>}
      </div>
    </div>
  );
}

interface DrawerProps extends Omit<ModalProps, 'wide'> {
  width?: number;
  // The edge it slides from: the end (right in English) unless said.
  side?: 'start' | 'end';
  className?: string;
}

export function Drawer(props: DrawerProps) {
  return props.open ? <OpenDrawer {...props} /> : null;
}

function OpenDrawer({ title, onClose, children, footer, width = 380, side = 'end', className, initialFocus }: DrawerProps) {
  const ref = useRef<HTMLElement>(null);
  const titleId = useId();
  useDialog(true, onClose, ref, { initialFocus });
  return (
    <div className="backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <aside ref={ref} className={`drawer drawer-${side}${className ? ` ${className}` : ''}`}
        style={{ inlineSize: width }} role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <DialogHead id={titleId} title={title} onClose={onClose} />
        <div className="modal-body" data-dialog-part="body">{children}</div>
        {footer && <div className="modal-foot" data-dialog-part="foot">{footer}</div>}
      </aside>
    </div>
  );
}

interface FormDialogProps {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  // The action: a rejection shows its message in an error toast and leaves the dialog open; success
  // closes it. Page-side checks throw an Error with their (translated) text.
  onSubmit: () => Promise<unknown> | unknown;
  submitLabel?: string;
  danger?: boolean;
  wide?: boolean;
  // Disables the submit button for a form that is not complete yet.
  incomplete?: boolean;
  children?: ReactNode;
}

// A dialog around a form whose submit button is disabled while its request runs: a double click or
// a second Enter sends nothing more.
export function FormDialog(props: FormDialogProps) {
  return props.open ? <OpenFormDialog {...props} /> : null;
}

function OpenFormDialog({ title, onClose, onSubmit, submitLabel, danger, wide, incomplete, children }: FormDialogProps) {
  const formId = useId();
  const { run, busy } = useSubmit(async () => {
    await onSubmit();
    onClose();
  });
  const submit = (e: FormEvent) => {
    e.preventDefault();
    run().catch((err: unknown) => toast.error(errorText(err)));
  };
  return (
    <Modal open title={title} onClose={onClose} wide={wide}
      footer={
        <>
          <button type="button" className="btn" onClick={onClose}>{t('Cancel')}</button>
          <button type="submit" form={formId} className={`btn ${danger ? 'btn-danger' : 'btn-primary'}`}
            disabled={busy || incomplete} aria-busy={busy}>
            {busy ? t('Working...') : submitLabel ?? t('Save')}
          </button>
        </>
      }>
      <form id={formId} className="dialog-form" onSubmit={submit} noValidate>
        {children}
      </form>
    </Modal>
  );
}

interface ConfirmProps {
  open: boolean;
  title: ReactNode;
  message?: ReactNode;
  confirmLabel?: string;
  danger?: boolean;
  onConfirm: () => Promise<unknown> | unknown;
  onClose: () => void;
}

// "Cancel" and a confirm button (red when the action destroys something) that reads "Working..."
// while its action runs.
export function ConfirmDialog({ open, title, message, confirmLabel, danger, onConfirm, onClose }: ConfirmProps) {
  return (
    <FormDialog open={open} title={title} onClose={onClose} onSubmit={onConfirm}
      submitLabel={confirmLabel ?? t('Confirm')} danger={danger}>
      {message}
    </FormDialog>
  );
}
