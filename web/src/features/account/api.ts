// The signed-in user's own account.
import { api } from '../../api/client';

export const accountApi = {
  // 204 ends this browser's session on the server; 422 names what was wrong.
  changePassword: (currentPassword: string, newPassword: string) =>
    api.post<void>('/auth/change-password', { current_password: currentPassword, new_password: newPassword }),
};
