// Staff records as the pages outside the staff area read them (drivers, the signed-in waiter's own
// employee record and shift).

export interface Employee {
  id: string;
  user_id: string | null;
  name: string | null;
  username: string | null;
  email: string | null;
  phone: string | null;
  job_title: string | null;
  hourly_rate: string | null;
  hired_at: string | null;
  status: string;
  role_names: string[];
  on_shift: boolean;
}

export interface Shift {
  id: string;
  employee_id: string;
  employee_name: string | null;
  started_at: string;
  ended_at: string | null;
  opening_float: string;
  closing_cash: string | null;
  status: 'open' | 'closed' | string;
}
