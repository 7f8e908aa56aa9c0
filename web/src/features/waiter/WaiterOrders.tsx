import { PlaceholderPage, type PageProps } from '../../components/PlaceholderPage';

// Not part of this build yet: the frame, the title and a note.
export default function WaiterOrders(props: PageProps) {
  return <PlaceholderPage {...props} />;
}
